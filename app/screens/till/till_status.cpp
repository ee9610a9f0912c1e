/*
 * Turns the session's condition into a coloured status chip and runs the flows around it: signing
 * in again, offering fingerprint sign-in and switching the branch. The session's flags pass
 * through statusLook() into a look that the chip stores and paints; a tap then reads that stored
 * look to choose between the sign-in dialog and the sales history. The flows are coroutines that
 * suspend while a dialog, the device or the session answers. The widgets can be deleted in the
 * meantime, so guarded pointers are tested after a wait before members are touched again. Renewal
 * errors appear in the open dialog, those of the other two flows in a snack, and an exception that
 * escapes one of the three outer flows is only logged.
 */
#include "screens/till/till_status.h"

#include "core/net/api.h"
#include "core/session/biometric.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "screens/till/adding.h"
#include "screens/till/till_actions.h"
#include "screens/till/till_screen.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace till {

namespace {

// A missing key, a value that is not a string and a map that is not an object all give an empty
// string. A caller that must tell these from a stored empty string asks hasText() first.
QString textMember(const Json& map, const char* key) {
    if (!map.is_object())
        return {};
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                              : QString();
}

bool hasText(const Json& map, const char* key) {
    // The order matters: operator[] on a const JSON object requires the key to exist, so
    // contains() has to come first. Only the type is tested: an empty string counts as text, a
    // JSON null does not.
    return map.is_object() && map.contains(key) && map[key].is_string();
}

}  // namespace

// The first condition that holds wins, so the order of the tests is the order of importance.
// Offline with a sync flagged and 3 sales waiting gives "Offline · 3 waiting"; the same flags
// online give "Syncing…" and the count is not shown. Slow appears only when nothing is syncing or
// waiting.
StatusLook statusLook(bool expired, bool online, bool syncing, int waiting, bool slow) {
    if (expired)
        return {SyncState::Expired, QStringLiteral("Sign in again"), QStringLiteral("lock"),
                ui::kStatusExpired};
    if (!online)
        return {SyncState::Offline,
                waiting < 1 ? QStringLiteral("Offline")
                            : QStringLiteral("Offline · %1 waiting").arg(waiting),
                QStringLiteral("cloud-outline-off"), ui::kStatusOffline};
    if (syncing)
        return {SyncState::Syncing, QStringLiteral("Syncing…"), QStringLiteral("sync"),
                ui::kStatusSyncing};
    if (waiting >= 1)
        return {SyncState::Uploading, QStringLiteral("%1 uploading").arg(waiting),
                QStringLiteral("cloud-upload"), ui::kStatusUploading};
    if (slow)
        return {SyncState::Slow, QStringLiteral("Online · slow"), QStringLiteral("cloud"),
                ui::kStatusSyncing};
    return {SyncState::Online, QStringLiteral("Online"), QStringLiteral("cloud-check"),
            ui::kStatusOnline};
}

bool systemClockIs12Hour() {
    // The system's short time format carries an AM/PM mark when it counts 12 hours; quoted
    // text in it is not a mark.
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    // Each apostrophe flips the state, so a doubled one leaves it as it was. "h:mm AP" returns
    // true at the A, while in "H 'at' mm" the a lies between quotes and the answer stays false.
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A')))
            return true;
    }
    return false;
}

QString statusTip(const std::optional<QDateTime>& lastSync) {
    return statusTip(lastSync, systemClockIs12Hour());
}

// The clock style is a parameter here, so the result does not depend on the machine's settings:
// five past two in the afternoon reads "2:05 PM" or "14:05". The time is taken in the zone the
// value already carries, without conversion.
QString statusTip(const std::optional<QDateTime>& lastSync, bool twelveHour) {
    if (!lastSync || !lastSync->isValid())
        return QStringLiteral("Tap to see sales");
    const QString time = QLocale(QLocale::English)
                             .toString(lastSync->time(), twelveHour ? QStringLiteral("h:mm AP")
                                                                    : QStringLiteral("HH:mm"));
    return QStringLiteral("Last synced ") + time + QStringLiteral(". Tap to see sales.");
}

// The email is preferred to the phone number, and "this till" stands when the user record has
// neither as a string. loginOf() uses the same order, so both name the same account.
QString reauthText(const Json& user) {
    QString who = QStringLiteral("this till");
    if (hasText(user, "email"))
        who = textMember(user, "email");
    else if (hasText(user, "phone"))
        who = textMember(user, "phone");
    return QStringLiteral("Your sign-in for ") + who +
           QStringLiteral(
               " expired. Enter the password to keep syncing. Sales waiting on this "
               "device are kept.");
}

QString serverHost(const QString& server) {
    const QUrl url(server, QUrl::StrictMode);
    // Only the host is kept; scheme, port and path are dropped. A bare host name without a scheme
    // parses as a path and has no host, so the text comes back unchanged, as does one that strict
    // parsing rejects.
    return url.isValid() && !url.host().isEmpty() ? url.host() : server;
}

// Gives an empty string when neither member is a string. offerBiometric() compares the result with
// the login in the remembered record.
QString loginOf(const Json& user) {
    if (hasText(user, "email"))
        return textMember(user, "email");
    return textMember(user, "phone");
}

// ---- Chip ----

StatusChip::StatusChip(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("statusChip"));
    setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, so tapping the chip does not take the keys
    // away from a field being typed in.
    setFocusPolicy(Qt::NoFocus);
    // With a fixed policy the layout gives the chip exactly its sizeHint(), which is why display()
    // must call updateGeometry() when the text changes.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusChip::display(const StatusLook& look, const QString& tip) {
    // Compared before m_look is overwritten. Text and state are enough, since statusLook() ties
    // icon and colour to the state; the text is needed because "3 uploading" and "4 uploading"
    // share one state but can differ in width.
    const bool changed = look.text != m_look.text || look.state != m_look.state;
    m_look = look;
    setText(look.text);
    setAccessibleName(look.text);
    // The tip speaks of seeing sales, which is not what a tap does in the expired state, so it is
    // cleared there.
    setToolTip(look.state == SyncState::Expired ? QString() : tip);
    if (changed) {
        updateGeometry();
        update();
    }
}

QSize StatusChip::sizeHint() const {
    QFont f = font();
    f.setBold(true);
    const int textWidth = QFontMetrics(f).horizontalAdvance(m_look.text);
    // Left margin, icon, gap, text and right margin: a text 50 pixels wide gives 12 + 16 + 6 + 50
    // + 14 = 98. The first three numbers are repeated in paintEvent() and have to change together
    // with it. The text is measured in bold because it is painted in bold.
    return {12 + 16 + 6 + textWidth + 14, 32};
}

void StatusChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool solid = m_look.state == SyncState::Expired;
    QColor fill = m_look.colour;
    if (!solid)
        fill.setAlphaF(0.10f);
    // The half-pixel inset keeps the smoothed edge inside the widget. At a height of 32 the shape
    // is 31 high with a radius of 15.5, so its ends are full half circles.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The expired chip is filled with its full colour and needs a contrasting ink; the others
    // write in their own colour over a tint of it at 10 percent.
    const QColor ink = solid ? ui::kOnBrand : m_look.colour;
    ui::icon(m_look.icon, ink).paint(&p, QRect(12, (height() - 16) / 2, 16, 16));
    QFont f = font();
    f.setBold(true);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QRect(12 + 16 + 6, 0, width() - 12 - 16 - 6, height()),
               Qt::AlignLeft | Qt::AlignVCenter, m_look.text);
}

// ---- Sign-in-again dialog ----

// The dialog's password, error text and busy flag for as long as it is open.
class ReauthForm : public QObject {
public:
    // The dialog is the parent, so the form is deleted with it and the guarded pointers in the
    // coroutines below turn null.
    ReauthForm(ui::Dialog* dialog, bool fingerprint) : QObject(dialog), m_dialog(dialog) {
        auto* text = new QLabel(reauthText(Session::I().user()), dialog->panel());
        // The text contains the user's email or phone number; as plain text, markup characters in
        // it are shown literally.
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("reauthText"));
        text->setWordWrap(true);
        dialog->content()->addWidget(text);
        auto* server = new QLabel(
            QStringLiteral("Server: ") + serverHost(Session::I().api().server()), dialog->panel());
        server->setTextFormat(Qt::PlainText);
        server->setObjectName(QStringLiteral("reauthServer"));
        ui::setRole(server, ui::TextRole::Small);
        dialog->content()->addWidget(server);
        m_field = new ui::TextField(dialog->panel());
        m_field->setObjectName(QStringLiteral("reauthPasswordField"));
        m_field->setLabel(QStringLiteral("Password"));
        QLineEdit* edit = m_field->lineEdit();
        edit->setObjectName(QStringLiteral("reauthPassword"));
        edit->setEchoMode(QLineEdit::Password);
        dialog->content()->addWidget(m_field);
        if (fingerprint) {
            m_finger = new QPushButton(QStringLiteral("Use fingerprint instead"), dialog->panel());
            m_finger->setObjectName(QStringLiteral("reauthFingerprint"));
            ui::setRole(m_finger, ui::ButtonRole::Outlined);
            m_finger->setIcon(ui::icon(QStringLiteral("fingerprint"), ui::kBrand));
            dialog->content()->addWidget(m_finger);
            connect(m_finger, &QPushButton::clicked, this, [this] { useFingerprint(); });
        }
        dialog->addButton(QStringLiteral("Later"), ui::ButtonRole::Text, std::nullopt)
            ->setObjectName(QStringLiteral("reauthLater"));
        m_signIn = dialog->addButton(QStringLiteral("Sign in"), ui::ButtonRole::Filled, QVariant());
        m_signIn->setObjectName(QStringLiteral("reauthSignIn"));
        // Sign in keeps the dialog open until the renewal answers.
        QObject::disconnect(m_signIn, &QPushButton::clicked, dialog, nullptr);
        // The disconnect above removes only connections whose receiver is the dialog. This one has
        // the form as receiver, and signIn() closes the dialog itself once the renewal has
        // succeeded.
        connect(m_signIn, &QPushButton::clicked, this, [this] { signIn(); });
        m_fingerprint = fingerprint;
    }

    void focus() {
        // When the fingerprint button is there, the focus stays where opening the dialog left it,
        // and the password field does not claim it.
        if (!m_fingerprint)
            m_field->lineEdit()->setFocus(Qt::OtherFocusReason);
    }

private:
    // Both ways of signing in return at once while the flag is set, so a second renewal cannot
    // start during a running one. The buttons follow the flag; the password field stays editable.
    void setBusy(bool busy) {
        m_busy = busy;
        m_signIn->setEnabled(!busy);
        m_signIn->setText(busy ? QStringLiteral("Signing in…") : QStringLiteral("Sign in"));
        if (m_finger)
            m_finger->setEnabled(!busy);
    }

    void fail(const QString& message) {
        // Busy is lifted before the message is shown, so the dialog stays open and ready for
        // another attempt.
        setBusy(false);
        m_field->setHelperText(message);
    }

    QCoro::Task<void> signIn() {
        if (m_busy)
            co_return;
        // Later stays enabled during the renewal, so the dialog may be closed before the answer
        // comes. Both guards are taken before the wait, while the form is known to be alive.
        QPointer<ui::Dialog> dialog(m_dialog);
        QPointer<ReauthForm> self(this);
        setBusy(true);
        m_field->setHelperText(QString());
        // Exactly as typed: a password may end in a space.
        const QString password = m_field->lineEdit()->text();
        // The handlers only keep the message. It is shown after the guards were tested, because
        // the field may be gone when the error arrives.
        std::optional<QString> failure;
        try {
            co_await Session::I().reauthenticate(password);
        } catch (const ApiError& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!self || !dialog)
            co_return;
        if (failure)
            fail(*failure);
        else
            dialog->finish(true);
    }

    QCoro::Task<void> useFingerprint() {
        if (m_busy)
            co_return;
        QPointer<ui::Dialog> dialog(m_dialog);
        QPointer<ReauthForm> self(this);
        std::optional<QString> failure;
        try {
            const QString reason = QStringLiteral("Sign in to Corvane");
            const bool confirmed = co_await Biometric::unlock(reason);
            // The guards are tested before the form is touched. A refused or cancelled
            // confirmation leaves the dialog open without a message, and the password can still be
            // used.
            if (!self || !dialog || !confirmed)
                co_return;
            setBusy(true);
            m_field->setHelperText(QString());
            co_await Session::I().reauthenticateWithDevice();
        } catch (const ApiError& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (!self || !dialog)
            co_return;
        if (failure)
            fail(*failure);
        else
            dialog->finish(true);
    }

    QPointer<ui::Dialog> m_dialog;
    ui::TextField* m_field = nullptr;
    // Stays null when the dialog was built without the fingerprint choice, so setBusy() tests it
    // before use.
    QPushButton* m_finger = nullptr;
    QPushButton* m_signIn = nullptr;
    bool m_fingerprint = false;
    bool m_busy = false;
};

// ---- The status part ----

TillStatus::TillStatus(QWidget* host, QWidget* place, std::function<void(const QString&)> snack)
    : QObject(host), m_host(host), m_chip(new StatusChip(place)), m_snack(std::move(snack)) {
    // The place must already have a layout; it is used here without a test.
    place->layout()->addWidget(m_chip);
    connect(m_chip, &StatusChip::clicked, this, &TillStatus::tapped);
}

void TillStatus::refresh() {
    const Session& s = Session::I();
    // The session is read afresh on each call and nothing is kept here besides the look in the
    // chip, so a change of the session shows only after the next refresh().
    m_chip->display(statusLook(s.expired(), s.online(), s.syncing(), s.waiting(), s.slow()),
                    statusTip(s.lastSync()));
}

void TillStatus::tapped() {
    // The look on display decides, not the session's present flags, so a tap does what the chip
    // says even if the session changed since the last refresh.
    if (m_chip->look().state == SyncState::Expired) {
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle.
        reauth();
        return;
    }
    if (ui::Navigator* nav = ui::Navigator::of(m_host))
        (void)nav->push<bool>(salesHistoryPage());
}

QCoro::Task<void> TillStatus::reauth() {
    try {
        QPointer<TillStatus> self(this);
        bool fingerprint = false;
        // The fingerprint is offered only when this device holds a remembered sign-in, and the
        // device is asked about its sensor only then. Otherwise the dialog shows just the
        // password.
        if (const std::optional<Json> record = co_await Biometric::remembered(); record)
            fingerprint = co_await Biometric::available();
        if (!self)
            co_return;
        auto* dialog = new ui::Dialog(m_host, QStringLiteral("Sign in again"));
        dialog->setObjectName(QStringLiteral("reauthDialog"));
        auto* form = new ReauthForm(dialog, fingerprint);
        dialog->open();
        form->focus();
        // The answer is not needed: the form has already renewed the session before it finishes
        // the dialog with true, and closing it any other way changes nothing.
        co_await dialog->answer<bool>();
    } catch (const std::exception& e) {
        qWarning("the sign-in-again dialog failed: %s", e.what());
    }
}

QCoro::Task<void> TillStatus::offerBiometric() {
    try {
        QPointer<TillStatus> self(this);
        const QString key = QStringLiteral("offer_biometric");
        // An absent value differs from "1" as well and ends the offer. The flag is read and
        // cleared before the first wait, so a second call made while this one is suspended stops
        // here.
        if (LocalDb::get(key) != std::optional<QString>(QStringLiteral("1")))
            co_return;
        // Made at most once per password sign-in, whatever follows.
        LocalDb::set(key, std::nullopt);
        if (!self)
            co_return;
        const bool available = co_await Biometric::available();
        if (!self || !available)
            co_return;
        const std::optional<Json> record = co_await Biometric::remembered();
        if (!self)
            co_return;
        // No offer when the remembered record already belongs to the signed-in user. A record with
        // another login does not stop it, and neither does one that is not an object.
        if (record && record->is_object() &&
            textOf(*record, "login") == loginOf(Session::I().user()))
            co_return;

        auto* dialog = new ui::Dialog(m_host, QStringLiteral("Sign in faster next time?"));
        dialog->setObjectName(QStringLiteral("biometricOffer"));
        auto* icon = new QLabel(dialog->panel());
        icon->setPixmap(ui::iconPixmap(QStringLiteral("fingerprint"), 48, ui::kBrand,
                                       m_host->devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        dialog->content()->addWidget(icon);
        auto* text = new QLabel(QStringLiteral("Use your fingerprint, face or screen lock to sign "
                                               "in on this device, no password needed. You can "
                                               "switch it off in Settings."),
                                dialog->panel());
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        dialog->content()->addWidget(text);
        dialog->addButton(QStringLiteral("Not now"), ui::ButtonRole::Text, QVariant(false))
            ->setObjectName(QStringLiteral("offerNo"));
        dialog->addButton(QStringLiteral("Use fingerprint"), ui::ButtonRole::Filled, QVariant(true))
            ->setObjectName(QStringLiteral("offerYes"));
        dialog->open();
        const bool yes = co_await ui::Decision(dialog->answer<bool>());
        if (!self || !yes)
            co_return;
        const QString reason = QStringLiteral("Confirm to use fingerprint sign-in");
        // A yes in the dialog is not enough: the device must confirm the user before the sign-in
        // is remembered. Without that confirmation the flow ends silently and nothing is set up.
        const bool confirmed = co_await Biometric::unlock(reason);
        if (!self || !confirmed)
            co_return;
        std::optional<QString> failure;
        try {
            co_await Session::I().rememberThisDevice();
        } catch (const ApiError& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // The snack function is a member, so this object must still exist before either outcome is
        // reported.
        if (!self)
            co_return;
        m_snack(failure ? QStringLiteral("Could not set up fingerprint sign-in: ") + *failure
                        : QStringLiteral("Done. Next time, sign in with your fingerprint."));
    } catch (const std::exception& e) {
        qWarning("the fingerprint offer failed: %s", e.what());
    }
}

}  // namespace till

// ---- The till's members ----

QCoro::Task<void> TillScreen::switchBranch() {
    try {
        QPointer<TillScreen> self(this);
        const QString present = Session::I().api().warehouse().value_or(QString());
        // A local copy: the rows answer with an index into this list, which has to stay the same
        // while the sheet is open, even if the session's own list changes.
        const Json branches = Session::I().branches();
        auto* sheet = new ui::Sheet(this, QStringLiteral("Switch branch"));
        sheet->setObjectName(QStringLiteral("branchSheet"));
        int index = 0;
        for (const Json& b : branches) {
            const QString xid = till::textOf(b, "xid");
            // A name that is not a string is shown as its JSON text, so a branch named by the
            // number 7 reads "7" instead of going without a label.
            const QString name = b.contains("name") && !b["name"].is_string()
                                     ? QString::fromStdString(b["name"].dump())
                                     : till::textOf(b, "name");
            auto* row = new QPushButton(sheet->panel());
            row->setObjectName(QStringLiteral("branch%1").arg(index));
            ui::setRole(row, ui::ButtonRole::Text);
            row->setMinimumHeight(48);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(20, 4, 20, 4);
            auto* shop = new QLabel(row);
            shop->setPixmap(
                ui::iconPixmap(QStringLiteral("store"), 20, ui::kIcon, devicePixelRatioF()));
            auto* label = new QLabel(name, row);
            label->setTextFormat(Qt::PlainText);
            label->setObjectName(QStringLiteral("name"));
            h->addWidget(shop);
            h->addWidget(label, 1);
            if (xid == present) {
                auto* tick = new QLabel(row);
                tick->setObjectName(QStringLiteral("current"));
                tick->setPixmap(
                    ui::iconPixmap(QStringLiteral("check"), 20, ui::kBrand, devicePixelRatioF()));
                h->addWidget(tick);
            }
            // The labels lie over the button and would otherwise be the target of the mouse; with
            // this attribute a press on the icon or the name reaches the row.
            for (QLabel* l : row->findChildren<QLabel*>())
                l->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The index is captured by value, since the loop goes on counting; it is the branch's
            // position in the list copied above.
            connect(row, &QPushButton::clicked, sheet, [sheet, index] { sheet->finish(index); });
            sheet->content()->addWidget(row);
            ++index;
        }
        sheet->open();
        const std::optional<int> chosen = co_await sheet->answer<int>();
        // A sheet closed without a choice gives no value. The sign is tested before the cast,
        // because a negative number turned into size_t would become a huge one.
        if (!self || !chosen || *chosen < 0 || size_t(*chosen) >= branches.size())
            co_return;
        const Json branch = branches[size_t(*chosen)];
        const QString xid = till::textOf(branch, "xid");
        const QString name = till::textOf(branch, "name");
        // Choosing the branch already open ends here, before any sale is checked or dropped.
        if (xid == present)
            co_return;
        for (const auto& t : m_sales.tickets()) {
            // Only sales with lines block the switch. Empty ones are let through and are replaced
            // together with the whole set further down.
            if (!t->lines().isEmpty()) {
                snack(
                    QStringLiteral("Finish or close the open sales first: their items and "
                                   "stock belong to this branch."));
                co_return;
            }
        }
        auto* progress = new ui::Dialog(this, QString());
        progress->setObjectName(QStringLiteral("branchProgress"));
        // A tap outside cannot close the dialog while the session is between two branches. It is
        // still held by a guarded pointer, as it may be gone when the switch answers.
        progress->setBarrierDismissible(false);
        auto* row = new QHBoxLayout;
        row->addWidget(new ui::Spinner(progress->panel(), 24));
        auto* opening =
            new QLabel(QStringLiteral("Opening ") + name + QStringLiteral("…"), progress->panel());
        opening->setTextFormat(Qt::PlainText);
        row->addWidget(opening, 1);
        progress->content()->addLayout(row);
        progress->open();
        QPointer<ui::Dialog> progressAlive(progress);

        std::optional<QString> failure;
        try {
            co_await Session::I().switchBranch(xid);
        } catch (const ApiError& e) {
            failure = e.message();
        } catch (const std::exception& e) {
            QString text = QString::fromUtf8(e.what());
            const qsizetype at = text.indexOf(QStringLiteral("Exception: "));
            // The marker is 11 characters long with its colon and space: "Exception: No
            // connection" becomes "No connection". Text in front of the marker stays, and only the
            // first one is removed.
            if (at >= 0)
                text.remove(at, 11);
            failure = text;
        }
        if (!self)
            co_return;
        if (progressAlive)
            progressAlive->dismiss();
        // After a failure too: the session went back to the old branch and reloads it.
        setState([&] {
            // Fresh open sales and no category, so nothing chosen under the old branch carries
            // over. Going through setState() also redraws the widgets and has the new state saved.
            m_sales = till::OpenSales();
            m_category.reset();
        });
        // Runs after the reset, because load() takes the category of the moment for its query. The
        // search text is not cleared and still applies.
        co_await load();
        if (!self)
            co_return;
        // Told last, once the products are loaded. A failure message takes the place of the new
        // branch's name, so a failed switch is never announced as done.
        snack(failure.value_or(QStringLiteral("Now selling at ") + name));
    } catch (const std::exception& e) {
        qWarning("the branch switch failed: %s", e.what());
    }
}
