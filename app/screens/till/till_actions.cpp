#include "screens/till/till_actions.h"

#include "ui/page_bar.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace till {

QWidget* comingPage(const char* objectName, const char* title, const char* holds) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(objectName));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new ui::PageBar(QString::fromUtf8(title), page));
    auto* text = new QLabel(QString::fromUtf8(holds), page);
    text->setObjectName(QStringLiteral("comingText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setContentsMargins(32, 32, 32, 32);
    ui::setRole(text, ui::TextRole::Muted);
    column->addWidget(text, 1);
    return page;
}

QWidget* salesHistoryPage() {
    return comingPage("salesHistoryPage", "Sales",
                      "The sales of this till will be listed here: those still waiting to "
                      "upload, with retries and removals, and returns.");
}

QWidget* tillSessionPage() {
    return comingPage("tillSessionPage", "Till session",
                      "Opening and closing the till with a cash count, and cash moved in and "
                      "out, will be done here.");
}

QWidget* settingsPage() {
    return comingPage("settingsPage", "Settings",
                      "The receipt printer, fingerprint sign-in and this till's other settings "
                      "will be set here.");
}

QWidget* managePage() {
    return comingPage("managePage", "Manage",
                      "Products, stock, customers, staff and reports will be managed here.");
}

QWidget* backOfficePage() {
    return comingPage("backOfficePage", "Back office",
                      "The shop's back office on the web will open here.");
}

}  // namespace till
