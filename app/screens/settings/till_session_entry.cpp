#include "screens/settings/till_session_entry.h"

#include "ui/page_bar.h"
#include "ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

// Until the till session screen is part of the build, a page that says what it will hold.
QWidget* makeTillSessionPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tillSessionPage"));
    page->setProperty("page", true);
    page->setAttribute(Qt::WA_StyledBackground, true);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ui::PageBar(QStringLiteral("Till session"), page));
    auto* text = new QLabel(QStringLiteral("Open the till with a float, take cash in and out, and "
                                           "close it with a cash count and the end-of-day "
                                           "report. This page is coming in a later version."),
                            page);
    text->setObjectName(QStringLiteral("tillSessionText"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setContentsMargins(16, 16, 16, 16);
    ui::setRole(text, ui::TextRole::Muted);
    layout->addWidget(text);
    layout->addStretch(1);
    return page;
}
