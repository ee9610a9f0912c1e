/*
 * Builds the settings page and runs its account actions: till session, cashier switch, sync,
 * fingerprint sign-in, sign-out and deletion. The constructor creates the widgets, loads the
 * stored printer values and draws; after that, handlers change members or the session and call
 * refresh(), which redraws from both. Actions that wait are coroutines that run on after the click
 * returns, so they look at a QPointer to the page after a wait before they touch it. They share
 * m_status, the line at the bottom, and report their end with actionFinished().
 */
#include "screens/settings/settings_screen.h"

#include "core/failures.h"
#include "core/net/api.h"
#include "core/session/biometric.h"
#include "core/session/session.h"
#include "core/utf8_text.h"
#include "screens/owner_check.h"
#include "screens/settings/till_session_entry.h"
#include "ui/focus.h"
#include "ui/form_column.h"
#include "ui/icons.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/switch_row.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>

namespace {

using Json = SettingsScreen::Json;

// The signed-in user's name and login: the account a deletion closes.
QString accountName(const Json& user) {
    // A part that is missing, empty or not a text is left out together with its separator: a name
    // "Owner", an empty email and a phone "555" give "Owner · 555". A record that is no object
    // gives an empty text.
    QStringList parts;
    for (const char* key : {"name", "email", "phone"}) {
        if (user.is_object() && user.contains(key) && user[key].is_string() &&
            !user[key].get<std::string>().empty())
            parts << QString::fromStdString(user[key].get<std::string>());
    }
    return parts.join(QStringLiteral(" · "));
}

constexpr int kContentMaxWidth = 720;
// The PIN field cuts typed or pasted text at this length.
constexpr int kPinMaxLength = 6;
// Leading characters of the device id shown in the header; a shorter id is shown whole.
constexpr int kDeviceIdShown = 8;

constexpr const char* kNoCandidates =
    "No staff have a till PIN yet. Set PINs in Settings > Devices & till PINs on the web.";
constexpr const char* kFingerprintReason = "Confirm to use fingerprint sign-in";
constexpr const char* kDeleteWarning =
    "If you are the business owner, your whole business account is closed now: every staff "
    "sign-in stops working and your products, customers and settings are deleted within 7 "
    "days. Sales and payment records that the law requires are kept for up to 6 years.\n\n"
    "If you are staff, only your own sign-in is removed.\n\nThis cannot be undone.";

// A member as text: a text as it is, absent or null as empty, anything else as its JSON.
QString textOf(const Json& map, const char* key) {
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    // A number 7 becomes "7" and a flag becomes "true" or "false".
    return QString::fromStdString(it->dump());
}

QLabel* rowIcon(const char* name, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("rowIcon"));
    label->setFixedSize(ui::kButtonIconSize, ui::kButtonIconSize);
    label->setPixmap(ui::iconPixmap(QString::fromLatin1(name), ui::kButtonIconSize, color,
                                    parent->devicePixelRatioF()));
    return label;
}

// danger changes the colours of icon and title and nothing else: a confirmation, where one is
// wanted, is up to the row's handler.
ui::ListRow* actionRow(const char* name, const char* icon, const char* title, QWidget* parent,
                       bool danger = false) {
    auto* row = new ui::ListRow(parent);
    row->setObjectName(QString::fromLatin1(name));
    row->setLeading(rowIcon(icon, danger ? ui::kError : ui::kIcon, row));
    row->setTitle(utf8Text(title));
    row->setAccessibleName(utf8Text(title));
    // A row's explanation wraps under its title rather than widening the page past a narrow
    // window (a sync error, a cashier's long name).
    row->subtitleLabel()->setWordWrap(true);
    if (danger)
        ui::setRole(row->titleLabel(), ui::TextRole::Error);
    return row;
}

// The staff who can take the till: those with a PIN hash, in the list's order.
Json cashierCandidates(const Json& boot) {
    // Boot data that is missing or of another shape gives an empty list, which switchCashier()
    // answers with kNoCandidates.
    Json out = Json::array();
    if (!boot.is_object() || !boot.contains("staff") || !boot["staff"].is_array())
        return out;
    for (const Json& member : boot["staff"]) {
        // A missing, null or empty hash all read as an empty text, so such staff are left out.
        if (!textOf(member, "pin_hash").isEmpty())
            out.push_back(member);
    }
    return out;
}

// refreshAccount() calls this on each redraw, in the constructor too, so a shop name that cannot
// be read becomes a plain "Shop" instead of an exception.
QString shopNameText() {
    try {
        return Session::I().shopName();
    } catch (...) {
        return utf8Text("Shop");
    }
}

}  // namespace

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsScreen"));
    setProperty("page", true);
    // Without this attribute a plain QWidget subclass does not paint a background set by a style
    // sheet.
    setAttribute(Qt::WA_StyledBackground, true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new ui::PageBar(utf8Text("Settings"), this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsList"));
    // The stretch gives the list all the height that the page bar leaves.
    outer->addWidget(scroll, 1);
    QWidget* column =
        ui::centredColumn(scroll, QMargins(16, 16, 16, 24), kContentMaxWidth, Qt::AlignTop);

    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);

    m_shopName = new QLabel(column);
    m_shopName->setObjectName(QStringLiteral("shopName"));
    m_shopName->setTextFormat(Qt::PlainText);
    m_shopName->setWordWrap(true);
    ui::setRole(m_shopName, ui::TextRole::Headline);
    // Copied after the role is set, so that only the weight differs from the role's font.
    QFont bold = m_shopName->font();
    bold.setWeight(QFont::Bold);
    m_shopName->setFont(bold);
    m_signedInAs = new QLabel(column);
    m_signedInAs->setObjectName(QStringLiteral("signedInAs"));
    m_signedInAs->setTextFormat(Qt::PlainText);
    m_signedInAs->setWordWrap(true);
    ui::setRole(m_signedInAs, ui::TextRole::Muted);
    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    header->addWidget(m_shopName);
    header->addWidget(m_signedInAs);
    items->addLayout(header);

    items->addWidget(buildPrinterSection(column));
    items->addWidget(buildAccountRows(column));

    m_statusLine = new QLabel(column);
    m_statusLine->setObjectName(QStringLiteral("status"));
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusLine->setWordWrap(true);
    // Lets an error text be selected and copied.
    m_statusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::setRole(m_statusLine, ui::TextRole::Muted);
    items->addWidget(m_statusLine);
    items->addStretch(1);

    // These two come last because they need the widgets above: initState() may start loadBt(),
    // which redraws the whole page when its answer comes. The refresh() after it shows the values
    // just read.
    initState();
    refresh();
}

// Creates the rows and their handlers once. Only fixed explanations are set here; those that
// change come from refreshAccount() and, for the fingerprint row, from checkFingerprint().
QWidget* SettingsScreen::buildAccountRows(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("accountSection"));
    ui::makeCard(card);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 8, 0, 8);
    rows->setSpacing(0);

    m_tillSession = actionRow("tillSession", "store", "Open / close till", card);
    m_tillSession->setSubtitle(utf8Text("Cash count and end-of-day report"));
    connect(m_tillSession, &ui::ListRow::clicked, this, &SettingsScreen::openTillSession);
    rows->addWidget(m_tillSession);

    m_cashier = actionRow("switchCashier", "account-box", "Switch cashier (PIN)", card);
    connect(m_cashier, &ui::ListRow::clicked, this, [this] { switchCashier(); });
    rows->addWidget(m_cashier);

    m_sync = actionRow("syncNow", "sync", "Sync now", card);
    connect(m_sync, &ui::ListRow::clicked, this, [this] { syncNow(); });
    rows->addWidget(m_sync);

    m_fingerprint = actionRow("fingerprintRow", "fingerprint", "Sign in with fingerprint", card);
    m_fingerprintSwitch = new ui::Switch(m_fingerprint);
    m_fingerprintSwitch->setObjectName(QStringLiteral("fingerprintSwitch"));
    m_fingerprintSwitch->setAccessibleName(utf8Text("Sign in with fingerprint"));
    m_fingerprint->addTrailing(m_fingerprintSwitch);
    // A click on the row turns the switch, as on the switch itself.
    connect(m_fingerprint, &ui::ListRow::clicked, m_fingerprintSwitch, &QAbstractButton::click);
    // Listens to clicked() and not to toggled(): setting the switch from code must not start a
    // change. The row's click() ends here as well, as it emits clicked() with the new state.
    connect(m_fingerprintSwitch, &QAbstractButton::clicked, this,
            [this](bool on) { setFingerprint(on); });
    // Stays hidden until checkFingerprint() has learned that the device offers it.
    m_fingerprint->hide();
    rows->addWidget(m_fingerprint);

    m_signOut = actionRow("signOut", "logout", "Sign out of this till", card, true);
    connect(m_signOut, &ui::ListRow::clicked, this, [this] { signOut(); });
    rows->addWidget(m_signOut);

    m_delete = actionRow("deleteAccount", "delete", "Delete my account", card, true);
    m_delete->setSubtitle(
        utf8Text("Owner: closes the whole business account. Staff: removes only your sign-in."));
    connect(m_delete, &ui::ListRow::clicked, this, [this] { deleteAccount(); });
    rows->addWidget(m_delete);
    return card;
}

// The first two draw at once from the members and the session, so a caller sets those before it
// calls this. The fingerprint check is only started here and draws its row when its answers
// arrive.
void SettingsScreen::refresh() {
    refreshPrinter();
    refreshAccount();
    checkFingerprint();
}

void SettingsScreen::refreshAccount() {
    const Session& s = Session::I();
    m_shopName->setText(shopNameText());
    m_signedInAs->setText(utf8Text("Signed in as ") + textOf(s.user(), "name") +
                          utf8Text(" · this till: ") + s.deviceUid().left(kDeviceIdShown));
    m_cashier->setSubtitle(utf8Text("Now: ") + s.cashier());
    // The last error goes before the connection state, so a till that is online but failed to sync
    // shows the error.
    m_sync->setSubtitle(s.lastError() ? *s.lastError()
                        : s.online()  ? utf8Text("Online")
                                      : utf8Text("Offline"));
    // With three sales waiting the row begins "3 sale(s) still waiting"; at zero the empty text
    // takes an earlier count away.
    const int waiting = s.waiting();
    m_signOut->setSubtitle(waiting > 0 ? QString::number(waiting) +
                                             utf8Text(" sale(s) still waiting: they stay saved and "
                                                      "upload after the next sign-in.")
                                       : QString());
    m_statusLine->setText(m_status.value_or(QString()));
    // Without a status the label is hidden, so it takes no room in the layout.
    m_statusLine->setVisible(m_status.has_value());
}

// Asks whether the device can verify its user and whom it remembers, then redraws the fingerprint
// row. Requests that come during a round are merged: five refreshes raise the same flag and cost
// one more round. The flag is cleared at the start of a round, before the waits, so a request made
// during them is not lost.
QCoro::Task<void> SettingsScreen::checkFingerprint() {
    // One pair of questions at a time; a refresh meanwhile asks once more after it.
    if (m_fingerprintAsking) {
        m_fingerprintAskAgain = true;
        co_return;
    }
    QPointer<SettingsScreen> self(this);
    m_fingerprintAsking = true;
    do {
        m_fingerprintAskAgain = false;
        bool available = false;
        std::optional<Json> remembered;
        try {
            // Both questions are started before either is awaited, so they run side by side.
            QCoro::Task<bool> asked = Biometric::available();
            QCoro::Task<std::optional<Json>> record = Biometric::remembered();
            available = co_await std::move(asked);
            remembered = co_await std::move(record);
        } catch (...) {
            // Neither fails; should one, the row goes.
            logLetGo("checking the fingerprint sign-in");
        }
        if (!self)
            co_return;
        m_fingerprintKnown = true;
        m_verificationAvailable = available;
        m_remembered = std::move(remembered);
        // The row takes its new look only now; until then it keeps its last one.
        m_fingerprint->setVisible(available);
        const QSignalBlocker block(m_fingerprintSwitch);
        // The switch shows whether a sign-in is remembered, not whether the device can verify a
        // fingerprint; the latter decides if the row is visible.
        m_fingerprintSwitch->setChecked(m_remembered.has_value());
        QString name = m_remembered ? textOf(*m_remembered, "name") : QString();
        if (name.isEmpty())
            name = utf8Text("you");
        m_fingerprint->setSubtitle(m_remembered ? utf8Text("This device remembers ") + name
                                                : utf8Text("No password needed on this device"));
        // Sent while m_fingerprintAsking is still set: a listener that calls refresh() gets
        // another round of this loop, not a second one beside it.
        Q_EMIT fingerprintRefreshed();
    } while (m_fingerprintAskAgain);
    m_fingerprintAsking = false;
}

// Where no navigator holds the page, a tap does nothing.
void SettingsScreen::openTillSession() {
    // Nothing is awaited from the page.
    if (ui::Navigator* nav = ui::Navigator::of(this))
        (void)nav->push<bool>(makeTillSessionPage());
}

// Lets a member of staff take over the till with a PIN. The dialog's answer carries the outcome: a
// flag for a right or wrong PIN, a text for a hash that could not be checked, and nothing when the
// dialog was closed. It is turned into the status line once the dialog is gone.
QCoro::Task<void> SettingsScreen::switchCashier() {
    QPointer<SettingsScreen> self(this);
    // One copy serves both the list box and the check. Should the session's staff list change
    // while the dialog is open, a position in the box still means the same member.
    const Json candidates = cashierCandidates(Session::I().boot());
    if (candidates.empty()) {
        m_status = utf8Text(kNoCandidates);
        refresh();
        Q_EMIT actionFinished();
        co_return;
    }
    auto* dialog = new ui::Dialog(this, utf8Text("Switch cashier"));
    dialog->setObjectName(QStringLiteral("cashierDialog"));
    auto* choice = new QComboBox(dialog->panel());
    choice->setObjectName(QStringLiteral("cashierChoice"));
    choice->setAccessibleName(utf8Text("Cashier"));
    for (const Json& member : candidates)
        choice->addItem(textOf(member, "name"));
    choice->setCurrentIndex(0);
    dialog->content()->addWidget(choice);
    auto* pinField = new ui::TextField(dialog->panel());
    pinField->setObjectName(QStringLiteral("pinField"));
    pinField->setLabel(utf8Text("PIN"));
    QLineEdit* pin = pinField->lineEdit();
    pin->setObjectName(QStringLiteral("pin"));
    pin->setEchoMode(QLineEdit::Password);
    pin->setMaxLength(kPinMaxLength);
    pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    dialog->content()->addWidget(pinField);
    QPushButton* confirm =
        dialog->addButton(utf8Text("Switch"), ui::ButtonRole::Filled, std::nullopt);
    confirm->setObjectName(QStringLiteral("switch"));
    // Drops what addButton() connected, so that the button cannot close the dialog before the PIN
    // is checked. It must stay ahead of the connections below: they have the dialog as their
    // receiver too and would be removed with the rest.
    confirm->disconnect(dialog);
    // The check runs here, on the device, against the chosen member's hash: yes, no, or the
    // reason the hash cannot be checked.
    const auto check = [dialog, choice, pin, candidates] {
        const int at = choice->currentIndex();
        // An empty selection has index -1; the dialog then simply stays open.
        if (at < 0 || at >= int(candidates.size()))
            return;
        // The member is found by position and passed on by id, so two staff of the same name are
        // kept apart.
        const QString xid = textOf(candidates[size_t(at)], "xid");
        try {
            // A wrong PIN closes the dialog as well; another try starts from the row again.
            dialog->finish(Session::I().switchCashier(xid, pin->text()));
        } catch (const std::exception& e) {
            dialog->finish(QString::fromUtf8(e.what()));
        }
    };
    connect(confirm, &QPushButton::clicked, dialog, check);
    connect(pin, &QLineEdit::returnPressed, dialog, check);
    dialog->open();
    pin->setFocus(Qt::OtherFocusReason);

    const std::optional<QVariant> answer = co_await dialog->answer<QVariant>();
    if (!self)
        co_return;
    // Closing the dialog leaves no message, not even an older one.
    if (!answer)
        m_status.reset();
    else if (answer->typeId() == QMetaType::Bool)
        m_status = answer->toBool() ? utf8Text("Now selling as ") + Session::I().cashier()
                                    : utf8Text("Wrong PIN");
    else
        m_status = answer->toString();
    refresh();
    Q_EMIT actionFinished();
}

// Shows no message of its own: the refresh at the end lets the sync row read the session's error
// and connection state.
QCoro::Task<void> SettingsScreen::syncNow() {
    QPointer<SettingsScreen> self(this);
    try {
        // Returns at once while a cycle runs; its outcome lands in the session's status.
        co_await Session::I().sync();
    } catch (...) {
        // Never fails.
        logLetGo("syncing from the settings");
    }
    if (!self)
        co_return;
    refresh();
    Q_EMIT actionFinished();
}

// The click has already moved the switch to "on" when this runs, so a path that stores nothing has
// to put it back. Turning it on asks for the fingerprint before the device is remembered; turning
// it off asks nothing.
QCoro::Task<void> SettingsScreen::setFingerprint(bool on) {
    QPointer<SettingsScreen> self(this);
    if (m_fingerprintBusy) {
        // One change at a time: the switch shows what is stored.
        const QSignalBlocker block(m_fingerprintSwitch);
        // The click flipped the switch, so the opposite of its new state is the one it had before.
        m_fingerprintSwitch->setChecked(!on);
        co_return;
    }
    m_fingerprintBusy = true;
    try {
        if (on) {
            const QString reason = utf8Text(kFingerprintReason);
            const bool confirmed = co_await Biometric::unlock(reason);
            if (!self)
                co_return;
            if (!confirmed) {
                // Declined: nothing said, nothing stored, the switch back off.
                const QSignalBlocker block(m_fingerprintSwitch);
                m_fingerprintSwitch->setChecked(false);
                // This exit skips the reset at the end, and without its own the switch would
                // refuse later changes.
                m_fingerprintBusy = false;
                Q_EMIT actionFinished();
                co_return;
            }
            co_await Session::I().rememberThisDevice();
            if (!self)
                co_return;
            tell(utf8Text("Fingerprint sign-in is on."));
        } else {
            co_await Session::I().forgetThisDevice();
            if (!self)
                co_return;
            tell(utf8Text("Fingerprint sign-in is off."));
        }
    } catch (const ApiError& e) {
        if (!self)
            co_return;
        tell(e.message(), true);
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        tell(QString::fromUtf8(e.what()), true);
    } catch (...) {
        if (!self)
            co_return;
    }
    // Failures that were caught come through here too, so that one failed change does not block
    // the next.
    m_fingerprintBusy = false;
    // Reads both answers afresh, so the switch shows what is stored.
    refresh();
    Q_EMIT actionFinished();
}

// Signs out through the session and goes back to the first page. An error is kept as text and
// shown after the try block, so both kinds of exception share one way out.
QCoro::Task<void> SettingsScreen::signOut() {
    QPointer<SettingsScreen> self(this);
    // A failed logout request is ignored; only a wipe that failed fails the sign-out, and the
    // till then stays signed in on this page, saying so.
    QString failure;
    try {
        co_await Session::I().signOut();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = utf8Text("Signing out failed.");
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        tell(failure, true);
        Q_EMIT actionFinished();
        co_return;
    }
    // Sent before leaving, while the page is known to exist; leaveToFirst() may take it off the
    // stack.
    Q_EMIT actionFinished();
    leaveToFirst();
}

// Several gates stand before the request, in this order: the signed-in user's password if another
// cashier is selling, the warning dialog, and the typed word. Leaving at any of them sends no
// deletion. After a success the server's message is shown in a second dialog, and closing that
// leads back to the first page.
QCoro::Task<void> SettingsScreen::deleteAccount() {
    QPointer<SettingsScreen> self(this);
    // A cashier switched in by PIN would close the signed-in user's account with its token.
    const bool allowed = co_await confirmSignedInUser(this);
    if (!self)
        co_return;
    // confirmSignedInUser() has already shown the reason for a refusal, so nothing is added here.
    if (!allowed) {
        Q_EMIT actionFinished();
        co_return;
    }
    auto* dialog = new ui::Dialog(this, utf8Text("Delete your account?"));
    dialog->setObjectName(QStringLiteral("deleteDialog"));
    // The long warning scrolls on a low window, while the buttons sit outside the scroll area and
    // stay in reach.
    auto* scroll = new QScrollArea(dialog->panel());
    scroll->setObjectName(QStringLiteral("deleteScroll"));
    // The content follows the width of the area, so the labels wrap and need no sideways
    // scrolling.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(12);
    auto* warning = new QLabel(utf8Text(kDeleteWarning), content);
    warning->setObjectName(QStringLiteral("deleteText"));
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    contentLayout->addWidget(warning);
    // The account the server closes is the signed-in user's, whoever sells on the till.
    auto* account = new QLabel(utf8Text("Account: ") + accountName(Session::I().user()), content);
    account->setObjectName(QStringLiteral("deleteAccountName"));
    account->setTextFormat(Qt::PlainText);
    account->setWordWrap(true);
    contentLayout->addWidget(account);
    auto* field = new ui::TextField(content);
    field->setObjectName(QStringLiteral("deleteConfirmField"));
    field->setLabel(utf8Text("Type DELETE to confirm"));
    QLineEdit* typed = field->lineEdit();
    typed->setObjectName(QStringLiteral("deleteConfirm"));
    typed->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText);
    contentLayout->addWidget(field);
    scroll->setWidget(content);
    dialog->content()->addWidget(scroll);
    QPushButton* cancel = dialog->addButton(utf8Text("Cancel"), ui::ButtonRole::Text, std::nullopt);
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton* remove =
        dialog->addButton(utf8Text("Delete account"), ui::ButtonRole::Danger, std::nullopt);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    // As in the cashier dialog, this goes before the new connection, which it would otherwise
    // remove. Cancel keeps the empty answer it was given.
    remove->disconnect(dialog);
    // The button hands over whatever was typed, without judging it; a wrong word is told on the
    // page after the dialog has closed.
    connect(remove, &QPushButton::clicked, dialog,
            [dialog, typed] { dialog->finish(typed->text()); });
    dialog->open();
    typed->setFocus(Qt::OtherFocusReason);

    const std::optional<QString> answer = co_await dialog->answer<QString>();
    if (!self)
        co_return;
    if (!answer) {
        Q_EMIT actionFinished();
        co_return;
    }
    // What the user typed goes to the server; only the check here ignores case.
    const QString confirmation = answer->trimmed();
    // " delete " is trimmed, passes, and is sent as "delete"; "DELET" stops here and no request is
    // made.
    if (confirmation.toUpper() != QLatin1String("DELETE")) {
        tell(utf8Text("Type DELETE to confirm."), true);
        Q_EMIT actionFinished();
        co_return;
    }
    QString message;
    try {
        message = co_await Session::I().deleteAccount(confirmation);
    } catch (const ApiError& e) {
        if (!self)
            co_return;
        // Nothing on the device has changed.
        tell(e.message(), true);
        Q_EMIT actionFinished();
        co_return;
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        tell(QString::fromUtf8(e.what()), true);
        Q_EMIT actionFinished();
        co_return;
    }
    if (!self)
        co_return;
    // The root view goes back to the sign-in page as the session notifies, which pops this
    // page: the message belongs to the page stack, so that it stays until it is read.
    ui::Navigator* nav = ui::Navigator::of(this);
    // Without a navigator the page itself has to carry the dialog.
    auto* done =
        new ui::Dialog(nav ? static_cast<QWidget*>(nav) : this, utf8Text("Account deleted"));
    done->setObjectName(QStringLiteral("deletedDialog"));
    auto* text = new QLabel(message, done->panel());
    text->setObjectName(QStringLiteral("deletedText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    done->content()->addWidget(text);
    QPushButton* ok = done->addButton(utf8Text("OK"), ui::ButtonRole::Filled, QVariant(true));
    ok->setObjectName(QStringLiteral("ok"));
    // The sign-in page that the root view puts up meanwhile takes the keyboard focus: the
    // message keeps it until it is closed, unless a popup opens over it.
    connect(qApp, &QApplication::focusChanged, done, [done, ok](QWidget*, QWidget* now) {
        // Focus is left alone when the application loses it (now is null), when the dialog is
        // closed, when it is already inside the dialog, and when it went to another window.
        if (!now || !done->isOpen() || done->isAncestorOf(now) || now->window() != done->window())
            return;
        const QList<ui::Popup*> open = ui::Popup::openOn(done);
        // Focus is pulled back only while this dialog is the last one open, so a popup above it
        // keeps its own.
        if (!open.isEmpty() && open.last() == done && QApplication::focusWidget() != ok)
            ui::focusNeutralAnswer(ok);
    });
    done->open();
    // The deletion is complete at this point; reading the message is not part of the action, so
    // listeners need not wait for OK.
    Q_EMIT actionFinished();
    co_await done->answer<bool>();
    // The page may have been popped while the message was open, and then there is nothing left to
    // leave.
    if (self)
        leaveToFirst();
}

// Does nothing without a navigator. As it may remove this very page, callers make it their last
// step and touch no member afterwards.
void SettingsScreen::leaveToFirst() {
    if (ui::Navigator* nav = ui::Navigator::of(this))
        nav->popToFirst();
}
