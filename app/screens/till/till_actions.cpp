/*
 * Builds the till's top actions twice, as a row of buttons for a wide window and as two icons with
 * a menu for a narrow one, and carries them out together with the keyboard shortcuts. buildActions
 * makes both sets once and keeps the entries that depend on rights as members; refreshActions then
 * shows one set by width and hides the entries the user may not open. Clicks, menu entries and
 * some keys meet in the same coroutines, which push a page on the navigator and go on when it
 * closes. Keys come in through keyPressEvent and are sorted by runBinding.
 */
#include "screens/till/till_actions.h"

#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/outbox.h"
#include "screens/checkout/receipt_dialog.h"
#include "screens/checkout/sales_screen.h"
#include "screens/checkout/till_session_screen.h"
#include "screens/manage/back_office_screen.h"
#include "screens/manage/manage_screen.h"
#include "screens/owner_check.h"
#include "screens/settings/settings_screen.h"
#include "screens/till/cart_editing.h"
#include "screens/till/till_screen.h"
#include "screens/tools/tools_screen.h"
#include "ui/icons.h"
#include "ui/menus.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace till {

// These makers return a page without a parent, so the caller owns it until it is handed to the
// navigator. They are plain functions so that their address can be passed around and the page
// built only when it is really to be opened.
QWidget* salesHistoryPage() {
    return new SalesScreen;
}

QWidget* tillSessionPage() {
    return new TillSessionScreen;
}

QWidget* settingsPage() {
    return new SettingsScreen;
}

QWidget* managePage() {
    return new ManageScreen;
}

QWidget* toolsPage() {
    return new ToolsScreen;
}

QWidget* backOfficePage() {
    return new BackOfficeScreen(QString::fromLatin1(BackOfficeScreen::kStartPath));
}

}  // namespace till

// ---- The till's actions ----

namespace {

// The icon is coloured here with ui::kText, and the label is the button's visible text; iconButton
// below has only a tip for words.
QPushButton* actionButton(QWidget* parent, const char* name, const char* icon, const char* label) {
    // A "&" in a label is written "&&" (a single one would mark a mnemonic).
    auto* b = new QPushButton(QString::fromUtf8(label), parent);
    b->setObjectName(QString::fromLatin1(name));
    ui::setRole(b, ui::ButtonRole::Text);
    b->setIcon(ui::icon(QString::fromLatin1(icon), ui::kText));
    // The app bar's actions are dark text buttons.
    b->setProperty("tone", QStringLiteral("dark"));
    // Qt does not work out style sheet rules again when a dynamic property changes, so a rule on
    // "tone" needs this to take effect after the role is set.
    ui::repolish(b);
    return b;
}

QToolButton* iconButton(QWidget* parent, const char* name, const char* icon, const char* tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("ui", QStringLiteral("icon"));
    b->setIcon(ui::icon(QString::fromLatin1(icon)));
    ui::setTip(b, QString::fromUtf8(tip));
    return b;
}

// An error while reading the tools counts as having none, so refreshActions hides the entry
// instead of failing.
bool hasTools() {
    try {
        return !businessTools().isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// refreshActions uses the buttons and menu entries stored here without a null check, so this has
// to run before it.
void TillScreen::buildActions(QHBoxLayout* row) {
    m_wideActions = new QWidget(m_actions);
    m_wideActions->setObjectName(QStringLiteral("wideActions"));
    // Shown once the window is known to be wide, like the cart column.
    m_wideActions->hide();
    auto* wide = new QHBoxLayout(m_wideActions);
    wide->setContentsMargins(8, 0, 4, 0);
    wide->setSpacing(2);
    m_backOffice = actionButton(m_wideActions, "backOffice", "view-dashboard", "Back office");
    m_manage = actionButton(m_wideActions, "manage", "chart-bar", "Manage");
    m_tools = actionButton(m_wideActions, "tools", "apps", "Tools");
    QPushButton* sales =
        actionButton(m_wideActions, "salesAndReturns", "receipt", "Sales && returns");
    QToolButton* keys =
        iconButton(m_wideActions, "shortcuts", "keyboard", "Keyboard shortcuts (F1)");
    QToolButton* settings = iconButton(m_wideActions, "settings", "settings", "Settings");
    // The casts give the braced list a single element type, without which the loop would not
    // compile with mixed button classes. The order here is the order on the bar.
    for (QWidget* w : {static_cast<QWidget*>(m_backOffice), static_cast<QWidget*>(m_manage),
                       static_cast<QWidget*>(m_tools), static_cast<QWidget*>(sales),
                       static_cast<QWidget*>(keys), static_cast<QWidget*>(settings)})
        wide->addWidget(w);
    // Passes the maker's address, not a page: nothing is built unless the signed-in user is
    // confirmed. Tools and settings need no such check and build their page at the click.
    connect(m_backOffice, &QPushButton::clicked, this,
            [this] { openSignedInUsersPage(&till::backOfficePage); });
    connect(m_manage, &QPushButton::clicked, this,
            [this] { openSignedInUsersPage(&till::managePage); });
    connect(m_tools, &QPushButton::clicked, this, [this] { openPage(till::toolsPage()); });
    // Coming back from the sales page reloads the till here and with F8; the phone button passes
    // false and refreshes the day only.
    connect(sales, &QPushButton::clicked, this, [this] { openSales(true); });
    connect(keys, &QToolButton::clicked, this, &TillScreen::showKeys);
    connect(settings, &QToolButton::clicked, this, [this] { openPage(till::settingsPage()); });
    row->addWidget(m_wideActions);

    m_phoneActions = new QWidget(m_actions);
    m_phoneActions->setObjectName(QStringLiteral("phoneActions"));
    auto* phone = new QHBoxLayout(m_phoneActions);
    phone->setContentsMargins(4, 0, 0, 0);
    phone->setSpacing(2);
    QToolButton* phoneSales = iconButton(m_phoneActions, "phoneSales", "receipt", "Sales");
    connect(phoneSales, &QToolButton::clicked, this, [this] { openSales(false); });
    auto* more = iconButton(m_phoneActions, "more", "dots-vertical", "More");
    more->setPopupMode(QToolButton::InstantPopup);
    m_moreMenu = new QMenu(more);
    m_moreMenu->setObjectName(QStringLiteral("moreMenu"));
    // Adds one menu entry. The page maker is captured by value and called only when the entry is
    // triggered, and with signedInUsers set only after the user is confirmed.
    const auto entry = [this](const char* name, const char* icon, const char* title,
                              QWidget* (*page)(), bool signedInUsers = false) {
        QAction* a =
            m_moreMenu->addAction(ui::icon(QString::fromLatin1(icon)), QString::fromUtf8(title));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, page, signedInUsers] {
            if (signedInUsers)
                openSignedInUsersPage(page);
            else
                openPage(page());
        });
        return a;
    };
    m_menuBackOffice =
        entry("menuBackOffice", "view-dashboard", "Back office", &till::backOfficePage, true);
    m_menuManage = entry("menuManage", "chart-bar", "Manage business", &till::managePage, true);
    m_menuTools = entry("menuTools", "apps", "Business tools", &till::toolsPage);
    entry("menuSettings", "settings", "Settings", &till::settingsPage);
    ui::keepInsideWindow(m_moreMenu);
    more->setMenu(m_moreMenu);
    // aboutToHide comes while the menu is still open, so the focus is moved one turn of the event
    // loop later. With this screen as the timer's context, the call is dropped if the screen is
    // gone by then.
    connect(m_moreMenu, &QMenu::aboutToHide, this,
            [this] { QTimer::singleShot(0, this, [this] { focusSearch(); }); });
    phone->addWidget(phoneSales);
    phone->addWidget(more);
    row->addWidget(m_phoneActions);
}

// Brings both sets in line with the window's width and the user's rights. The rights are applied
// to the hidden set too, so it is already right when the width changes and the sets swap.
void TillScreen::refreshActions() {
    const bool isWide = wide();
    Session& s = Session::I();
    bool backOffice = false;
    bool owner = false;
    // Both flags start false, so whatever was not read before an error stays hidden. If isOwner
    // throws, the back office answer already read is kept.
    try {
        backOffice = s.hasBackOffice();
        owner = s.isOwner();
    } catch (const std::exception&) {
        // Rights that cannot be read open nothing.
    }
    const bool tools = hasTools();
    m_wideActions->setVisible(isWide);
    m_phoneActions->setVisible(!isWide);
    m_backOffice->setVisible(backOffice);
    m_manage->setVisible(owner);
    m_tools->setVisible(tools);
    m_menuBackOffice->setVisible(backOffice);
    m_menuManage->setVisible(owner);
    m_menuTools->setVisible(tools);
}

// Takes over the page: it goes to the navigator or, where there is none, is deleted here, since it
// has no parent to do so. Nothing of the screen is touched after the wait, so no guard on its
// lifetime is needed.
QCoro::Task<void> TillScreen::openPage(QWidget* page) {
    ui::Navigator* nav = ui::Navigator::of(this);
    if (!nav) {
        delete page;
        co_return;
    }
    co_await nav->push<bool>(page);
}

QCoro::Task<void> TillScreen::openSignedInUsersPage(QWidget* (*make)()) {
    // The screen can be destroyed while the user is being asked, so self is tested before anything
    // else of it is used.
    QPointer<TillScreen> self(this);
    const bool allowed = co_await confirmSignedInUser(this);
    if (!self || !allowed)
        co_return;
    co_await openPage(make());
}

// Looks for the navigator before making the page, so there is nothing to delete when it is
// missing. The code after the wait runs once the sales page has closed.
QCoro::Task<void> TillScreen::openSales(bool reload) {
    QPointer<TillScreen> self(this);
    ui::Navigator* nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    co_await nav->push<bool>(till::salesHistoryPage());
    if (!self)
        co_return;
    // A failed sale may have been removed there.
    loadDay();
    if (reload)
        co_await load();
}

// The F7 binding does not await this task, so an exception leaving it would reach nobody; it is
// caught and logged here instead.
QCoro::Task<void> TillScreen::lastReceipt() {
    try {
        QPointer<TillScreen> self(this);
        const std::optional<Json> row = outbox::newestSale(LocalDb::open());
        if (!self)
            co_return;
        // No sale, a sale without a receipt and a null receipt all give the same message. The
        // contains test must come first: row is const, and operator[] on const JSON must not be
        // given a missing key.
        if (!row || !row->contains("receipt") || (*row)["receipt"].is_null()) {
            snack(QStringLiteral("No receipt saved on this till yet."));
            co_return;
        }
        Json receipt;
        try {
            // The receipt is kept as JSON text inside the row. A value that is not a string or
            // does not parse throws, and text such as "[1]" parses but is no object; both end
            // quietly, and the assignments below can rely on an object.
            receipt = Json::parse((*row)["receipt"].get<std::string>());
            if (!receipt.is_object())
                co_return;
        } catch (const std::exception&) {
            // A receipt that cannot be read opens nothing.
            co_return;
        }
        // The row's invoice replaces the one in the saved text; where the row has none or null,
        // the text's own stays.
        if (row->contains("invoice") && !(*row)["invoice"].is_null())
            receipt["invoice"] = (*row)["invoice"];
        receipt["offline"] = false;
        co_await ReceiptDialog::open(this, std::move(receipt), 0, true);
    } catch (const std::exception& e) {
        qWarning("showing the last receipt failed: %s", e.what());
    }
}

// The rows come from till::kKeyRows, not from runBinding, so a shortcut that is added or changed
// has to be changed in both places.
void TillScreen::showKeys() {
    auto* dialog = new ui::Dialog(this, QStringLiteral("Keyboard shortcuts"));
    dialog->setObjectName(QStringLiteral("shortcutsDialog"));
    dialog->panel()->setFixedWidth(kKeysDialogWidth);
    int i = 0;
    for (const till::KeyRow& r : till::kKeyRows) {
        auto* row = new QHBoxLayout;
        auto* cap = new QLabel(QString::fromUtf8(r.cap), dialog->panel());
        cap->setTextFormat(Qt::PlainText);
        cap->setObjectName(QStringLiteral("keyCap%1").arg(i));
        cap->setProperty("ui", QStringLiteral("key-cap"));
        // Each row is a layout of its own, so the fixed width is what lines the texts up in one
        // column.
        cap->setFixedWidth(130);
        QFont bold = cap->font();
        bold.setBold(true);
        cap->setFont(bold);
        auto* text = new QLabel(QString::fromUtf8(r.text), dialog->panel());
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("keyText%1").arg(i));
        text->setWordWrap(true);
        row->addWidget(cap);
        row->addWidget(text, 1);
        dialog->content()->addLayout(row);
        ++i;
    }
    dialog->addButton(QStringLiteral("OK"), ui::ButtonRole::Filled, QVariant(true))
        ->setObjectName(QStringLiteral("shortcutsOk"));
    dialog->open();
}

// Goes round the open sales: with three open, index 2 leads to (2 + 1) % 3 = 0. Fewer than two
// leave nothing to switch to, and the early return also keeps the remainder from dividing by zero.
void TillScreen::nextSale() {
    if (m_sales.count() < 2)
        return;
    setState([&] { m_sales.setActive((m_sales.activeIndex() + 1) % m_sales.count()); });
}

void TillScreen::escape() {
    if (!m_search->text().isEmpty())
        m_search->clear();  // the change reloads the products
    focusSearch();
}

// Returns true when the key belongs to the till, even if it had nothing to do, as F6 on an empty
// sale; false leaves the key to the default handling.
bool TillScreen::runBinding(QKeyEvent* event) {
    // Only while the focus is inside the till itself: not over a dialog or a sheet.
    if (!ui::Popup::openOn(this).isEmpty())
        return false;
    // Drops flags such as the keypad's, which would make the exact comparisons below fail.
    // Ctrl+Shift+N still equals neither Ctrl alone nor no modifier, so it is not taken for Ctrl+N.
    const Qt::KeyboardModifiers held =
        event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (held == Qt::ControlModifier) {
        switch (key) {
            case Qt::Key_N:
                newSale();
                return true;
            case Qt::Key_L:
                toggleView();
                return true;
            // QWidget uses a plain Tab to move the focus before keyPressEvent is called, but lets
            // Ctrl+Tab through to here.
            case Qt::Key_Tab:
                nextSale();
                return true;
            case Qt::Key_D:
                m_cartEditing->removeLast();
                return true;
            default:
                return false;
        }
    }
    if (held != Qt::NoModifier)
        return false;
    switch (key) {
        case Qt::Key_F1:
            showKeys();
            return true;
        case Qt::Key_F2:
            focusSearch();
            return true;
        case Qt::Key_F3:
            pickCustomer();
            return true;
        case Qt::Key_F4:
            m_cartEditing->askDiscount();
            return true;
        case Qt::Key_F6:
            // Parks a sale with lines; a held key's repeats then find an empty sale.
            if (!m_sales.active().lines().isEmpty())
                newSale();
            return true;
        case Qt::Key_F7:
            // QCoro tasks start at once and run on when the returned task is dropped, so the key
            // counts as handled while the receipt may still be open.
            lastReceipt();
            return true;
        case Qt::Key_F8:
            openSales(true);
            return true;
        case Qt::Key_F9:
            pay();
            return true;
        case Qt::Key_F10:
            toggleDay();
            return true;
        case Qt::Key_Escape:
            escape();
            return true;
        default:
            return false;
    }
}

// A key arrives here when the focused child has ignored it. Accepting it stops it from going on to
// the parent widgets, while the base class lets an unbound key pass.
void TillScreen::keyPressEvent(QKeyEvent* event) {
    if (runBinding(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
