/*
 * Keeps the sign-in page's state in members and paints it through refresh(), so a handler changes
 * a member and then calls refresh(). The constructor builds the widgets and starts initState(),
 * which decides whether the fingerprint card is offered. Both ways in go through run(), which
 * closes them with m_busy, lets action() do the sign-in and emits attemptFinished() when the page
 * is open again. The coroutines outlive a click and may outlive the page, so after an await they
 * check a QPointer before they touch a member.
 */
#include "screens/login_screen.h"

#include "core/failures.h"
#include "core/net/api.h"
#include "core/session/biometric.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/utf8_text.h"
#include "ui/assets.h"
#include "ui/focus.h"
#include "ui/form_column.h"
#include "ui/icons.h"
#include "ui/popup.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

constexpr int kContentMaxWidth = 420;
constexpr int kLogoSize = 48;

// The remembered record's name as text; a missing or null name counts as empty.
QString nameOf(const LoginScreen::Json& record) {
    // The key is looked for first because operator[] on a const object requires that it exists.
    if (!record.is_object() || !record.contains("name"))
        return {};
    const auto& name = record["name"];
    if (name.is_null())
        return {};
    if (name.is_string())
        return QString::fromStdString(name.get<std::string>());
    // Any other type is shown as its JSON text: a name stored as the number 42 reads "42".
    return QString::fromStdString(name.dump());
}

// Draws in device pixels and sets the ratio at the end, so the logo takes kLogoSize in the layout
// and stays sharp. At a ratio of 1.5 the pixmap is 72 by 72 pixels with a corner radius of 18.
QPixmap logoPixmap(qreal dpr) {
    const int side = qRound(kLogoSize * dpr);
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), side * 0.25, side * 0.25);
    // The clip is set before the branch, so the picture and the drawn tile get the same round
    // corners.
    p.setClipPath(clip);
    const QString asset = ui::assetPath(QStringLiteral("icon/icon.png"));
    const QImage picture = asset.isEmpty() ? QImage() : QImage(asset);
    if (!picture.isNull()) {
        p.drawImage(
            QRect(0, 0, side, side),
            picture.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
        // Without the picture: the brand tile with a till's cart on it.
        p.fillRect(QRect(0, 0, side, side), ui::kBrand);
        // A fifth is left free on each side: for side 48 the inset is 9 and the cart gets 30 by
        // 30.
        const int inset = side / 5;
        ui::icon(QStringLiteral("cart"), ui::kOnBrand)
            .paint(&p, QRect(inset, inset, side - 2 * inset, side - 2 * inset));
    }
    // The painter has to finish before the pixmap is changed. Had the ratio been set earlier, the
    // painter would have scaled the device-pixel coordinates used above a second time.
    p.end();
    out.setDevicePixelRatio(dpr);
    return out;
}

// A server address the till may use: the https scheme exactly as typed, and a host.
bool acceptableServer(const QString& typed) {
    // This tests the text before trimming and with its case, so a leading space or a scheme in
    // capitals is refused.
    if (!typed.startsWith(QLatin1String("https://")))
        return false;
    QString address = typed.trimmed();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    // Strict mode refuses a malformed address, where the tolerant default would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

}  // namespace

// Builds the column from top to bottom; Qt parents own the widgets. refresh() uses widgets made
// all through this constructor, so it can only run after the last of them exists.
LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loginScreen"));
    setProperty("page", true);
    // Without this attribute a QWidget subclass does not paint the background a style sheet gives
    // it.
    setAttribute(Qt::WA_StyledBackground, true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    outer->addWidget(scroll);
    QWidget* column =
        ui::centredColumn(scroll, QMargins(24, 24, 24, 24), kContentMaxWidth, Qt::AlignVCenter);

    auto* items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(16);

    items->addWidget(buildHeading());
    items->addSpacing(8);
    items->addWidget(buildWelcome());
    m_otherWay = new QLabel(utf8Text("Or sign in another way"), column);
    m_otherWay->setTextFormat(Qt::PlainText);
    m_otherWay->setObjectName(QStringLiteral("otherWay"));
    m_otherWay->setAlignment(Qt::AlignCenter);
    ui::setRole(m_otherWay, ui::TextRole::Muted);
    items->addWidget(m_otherWay);

    // The login: a phone number or an e-mail address, in the same request member either way.
    m_identityField = new ui::TextField(column);
    m_identityField->setObjectName(QStringLiteral("identityField"));
    m_identity = m_identityField->lineEdit();
    m_identity->setObjectName(QStringLiteral("identity"));
    m_modeSwitch = new QPushButton(m_identityField);
    m_modeSwitch->setObjectName(QStringLiteral("modeSwitch"));
    ui::setRole(m_modeSwitch, ui::ButtonRole::InField);
    // A click must not take the focus from the field it switches; Tab reaches it after the
    // fields, so that the password follows the login.
    m_modeSwitch->setFocusPolicy(Qt::TabFocus);
    ui::setTabLast(m_modeSwitch);
    m_identityField->setTrailingWidget(m_modeSwitch);
    connect(m_modeSwitch, &QPushButton::clicked, this, &LoginScreen::toggleMode);
    // m_password is still null at this point. The lambda reads it when Return is pressed, by which
    // time the constructor has set it.
    connect(m_identity, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    items->addWidget(m_identityField);

    m_passwordField = new ui::TextField(column);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    m_passwordField->setLabel(utf8Text("Password"));
    m_passwordField->setLeadingIcon(QStringLiteral("lock"));
    m_password = m_passwordField->lineEdit();
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setProperty("autofillHint", QStringLiteral("password"));
    m_showButton = new QToolButton(m_passwordField);
    m_showButton->setObjectName(QStringLiteral("showPassword"));
    ui::setRole(m_showButton, ui::ButtonRole::Icon);
    m_showButton->setIconSize(QSize(ui::kIconSize, ui::kIconSize));
    // As with the mode switch, a click leaves the focus where it was, so typing in the password
    // can go on.
    m_showButton->setFocusPolicy(Qt::TabFocus);
    ui::setTabLast(m_showButton);
    m_passwordField->setTrailingWidget(m_showButton);
    connect(m_showButton, &QToolButton::clicked, this, [this] {
        m_showPassword = !m_showPassword;
        refresh();
    });
    // Return has to test m_busy because refresh() does not disable the text fields during a
    // sign-in. The returned task is dropped; the coroutine carries on from the event loop without
    // it.
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        if (!m_busy)
            signIn();
    });
    items->addWidget(m_passwordField);

    m_tillField = new ui::TextField(column);
    m_tillField->setObjectName(QStringLiteral("tillNameField"));
    m_tillField->setLabel(utf8Text("Name of this till"));
    m_tillField->setHelperText(utf8Text("Shown in Settings > Devices"));
    m_tillField->setLeadingIcon(QStringLiteral("store"));
    m_tillName = m_tillField->lineEdit();
    m_tillName->setObjectName(QStringLiteral("tillName"));
    // Only a starting value: run() reads whatever the field holds when a sign-in starts, and both
    // ways in send it.
    m_tillName->setText(utf8Text(kTillNameStart));
    items->addWidget(m_tillField);

    m_errorLabel = new QLabel(column);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setWordWrap(true);
    // The message can come from the server, so it is shown as plain text and markup in it stays
    // literal.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::setRole(m_errorLabel, ui::TextRole::Error);
    items->addWidget(m_errorLabel);

    m_signInButton = new ui::BusyButton(utf8Text("Sign in"), column);
    m_signInButton->setObjectName(QStringLiteral("signIn"));
    ui::setRole(m_signInButton, ui::ButtonRole::Filled);
    connect(m_signInButton, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            signIn();
    });
    items->addWidget(m_signInButton);

    m_serverLink = new QPushButton(column);
    m_serverLink->setObjectName(QStringLiteral("server"));
    ui::setRole(m_serverLink, ui::ButtonRole::Link);
    connect(m_serverLink, &QPushButton::clicked, this, [this] { server(); });
    items->addWidget(m_serverLink, 0, Qt::AlignHCenter);

    refresh();
    // The keys go to the login first; Tab takes them on in reading order (ui/focus.h).
    m_identity->setFocus(Qt::OtherFocusReason);
    // Comes last because the coroutine runs at once up to its first suspension, and could reach
    // refresh() before this call returns.
    initState();
}

// Returns a widget without a parent; adding it to the column's layout gives it one, and with that
// an owner.
QWidget* LoginScreen::buildHeading() {
    auto* heading = new QWidget;
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* logo = new QLabel(heading);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(kLogoSize, kLogoSize);
    logo->setPixmap(logoPixmap(devicePixelRatioF()));
    row->addWidget(logo, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(0);
    auto* name = new QLabel(utf8Text("Corvane"), heading);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("productName"));
    ui::setRole(name, ui::TextRole::Display);
    auto* line = new QLabel(utf8Text("Sell online or offline"), heading);
    line->setTextFormat(Qt::PlainText);
    line->setObjectName(QStringLiteral("tagline"));
    ui::setRole(line, ui::TextRole::Muted);
    words->addWidget(name);
    words->addWidget(line);
    row->addLayout(words, 1);
    return heading;
}

// Sets the three members refresh() needs for the card, so it must run before the first refresh().
// The greeting is left empty here, and the card starts hidden because no fingerprint answer is in
// yet.
QWidget* LoginScreen::buildWelcome() {
    m_welcome = new QFrame;
    m_welcome->setObjectName(QStringLiteral("welcome"));
    ui::makeCard(m_welcome);
    auto* layout = new QVBoxLayout(m_welcome);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    m_welcomeText = new QLabel(m_welcome);
    m_welcomeText->setObjectName(QStringLiteral("welcomeText"));
    m_welcomeText->setTextFormat(Qt::PlainText);
    m_welcomeText->setWordWrap(true);
    ui::setRole(m_welcomeText, ui::TextRole::Title);
    layout->addWidget(m_welcomeText);
    m_fingerprintButton = new QPushButton(utf8Text("Sign in with fingerprint"), m_welcome);
    m_fingerprintButton->setObjectName(QStringLiteral("fingerprint"));
    ui::setRole(m_fingerprintButton, ui::ButtonRole::Filled);
    m_fingerprintButton->setIcon(ui::icon(QStringLiteral("fingerprint"), ui::kOnBrand));
    m_fingerprintButton->setIconSize(QSize(ui::kButtonIconSize, ui::kButtonIconSize));
    connect(m_fingerprintButton, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            fingerprint();
    });
    layout->addWidget(m_fingerprintButton);
    return m_welcome;
}

// Derives the widgets' look from the members alone, so it can be called at any time and as often
// as needed. It leaves the typed texts untouched. A change to a member it reads shows only after
// the next call.
void LoginScreen::refresh() {
    // The login field follows the mode.
    m_identityField->setLabel(m_emailMode ? utf8Text("Email") : utf8Text("Phone number"));
    m_identityField->setHint(m_emailMode ? utf8Text("name@yourshop.com")
                                         : utf8Text("024 000 0000"));
    m_identityField->setLeadingIcon(m_emailMode ? QStringLiteral("at") : QStringLiteral("phone"));
    // The hints ask an input method for a fitting layout. They check nothing: the text is sent as
    // typed, whichever mode is on.
    m_identity->setInputMethodHints(
        Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
        (m_emailMode ? Qt::ImhEmailCharactersOnly : Qt::ImhDialableCharactersOnly));
    m_identity->setProperty(
        "autofillHint", m_emailMode ? QStringLiteral("email") : QStringLiteral("telephoneNumber"));
    m_modeSwitch->setText(m_emailMode ? utf8Text("Use phone") : utf8Text("Use email"));
    m_identityField->setTrailingWidget(m_modeSwitch);

    m_password->setEchoMode(m_showPassword ? QLineEdit::Normal : QLineEdit::Password);
    ui::setTip(m_showButton, m_showPassword ? utf8Text("Hide") : utf8Text("Show"));
    m_showButton->setIcon(
        ui::icon(m_showPassword ? QStringLiteral("eye-off") : QStringLiteral("eye"), ui::kMuted));

    // Both are needed: a remembered login on a device without a usable fingerprint leaves just the
    // password way, and so does a reader with nothing remembered.
    const bool offerFingerprint = m_remembered.has_value() && m_biometricAvailable;
    if (offerFingerprint) {
        const QString name = nameOf(*m_remembered);
        // A record named Ama gives "Welcome back, Ama"; one without a name gives the greeting with
        // no comma.
        m_welcomeText->setText(name.isEmpty() ? utf8Text("Welcome back")
                                              : utf8Text("Welcome back") + utf8Text(", ") + name);
    }
    m_welcome->setVisible(offerFingerprint);
    m_otherWay->setVisible(offerFingerprint);
    m_fingerprintButton->setEnabled(!m_busy);

    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    m_signInButton->setBusy(m_busy);

    // While a sign-in runs the server stays as it is: a token the session gets from one
    // server must not be sent to another.
    const QString address = Session::I().loaded() ? Session::I().api().server()
                                                  : QString::fromLatin1(Api::kDefaultServer);
    // Until the session is loaded this shows the default address, and server() does not open its
    // dialog either.
    m_serverLink->setText(utf8Text("Server: ") + address);
    m_serverLink->setEnabled(!m_busy);
}

// Gathers both answers in locals and stores them together, so refresh() never works with one new
// answer and one old. One check of self after the second await is enough, since nothing between
// the two touches the page. biometricChecked() follows in either outcome, as long as the page
// exists.
QCoro::Task<void> LoginScreen::initState() {
    QPointer<LoginScreen> self(this);
    try {
        std::optional<Json> remembered = co_await Biometric::remembered();
        const bool available = co_await Biometric::available();
        if (!self)
            co_return;
        m_remembered = std::move(remembered);
        m_biometricAvailable = available;
        m_checked = true;
        refresh();
        Q_EMIT biometricChecked();
    } catch (...) {
        // Both never fail; should they, the page offers only the password way.
        if (!self)
            co_return;
        // If an answer failed, neither was stored, so the card is still hidden and the page needs
        // no repainting.
        m_checked = true;
        Q_EMIT biometricChecked();
    }
}

// Passing true lets run() store the kOfferBiometricKey flag before the attempt.
QCoro::Task<void> LoginScreen::signIn() {
    return run(Way::Password, true);
}

// Passes false, so run() does not store the flag for a login that already uses the fingerprint.
QCoro::Task<void> LoginScreen::fingerprint() {
    return run(Way::Fingerprint, false);
}

// Does the sign-in itself and reports failure by throwing, which run() turns into the page's
// error. The texts are taken by value because a coroutine keeps its parameters in its own frame,
// where they survive the awaits. The fingerprint way uses only tillName.
QCoro::Task<void> LoginScreen::action(Way way, QString login, QString password, QString tillName) {
    if (way == Way::Password) {
        co_await Session::I().signIn(std::move(login), std::move(password), std::move(tillName));
        co_return;
    }
    const QString reason = utf8Text(kFingerprintReason);
    const bool confirmed = co_await Biometric::unlock(reason);
    // A refusal becomes an exception, so deviceLogin() is reached only after confirmation.
    // failureText() shows this text unchanged.
    if (!confirmed)
        throw std::runtime_error(kNotConfirmed);
    co_await Session::I().deviceLogin(std::move(tillName));
}

// The common path of both ways in. No await stands between the test of m_busy and setting it, so
// two clicks on the UI thread cannot both get through. An earlier error is cleared at once, not
// when the new attempt ends.
QCoro::Task<void> LoginScreen::run(Way way, bool offerBio) {
    // Every way in is closed while a sign-in runs.
    if (m_busy)
        co_return;
    QPointer<LoginScreen> self(this);
    m_busy = true;
    m_error.reset();
    refresh();
    // The texts exactly as typed when the sign-in starts.
    const QString login = m_identity->text();
    const QString password = m_password->text();
    const QString tillName = m_tillName->text();
    const QString key = utf8Text(kOfferBiometricKey);
    std::exception_ptr failure;
    try {
        // Stored before the attempt, so the flag is already in place when the session announces a
        // success. This stands inside the try: if storing throws, action() is not called and the
        // attempt counts as failed.
        if (offerBio && m_biometricAvailable)
            LocalDb::set(key, QStringLiteral("1"));
        co_await action(way, login, password, tillName);
    } catch (...) {
        // Held past the handler, since the clean-up below needs a try block of its own and
        // failureText() rethrows the exception later.
        failure = std::current_exception();
    }
    if (failure) {
        bool removed = true;
        try {
            // Takes the flag away again after a failure of either way in, even if the page has
            // gone meanwhile.
            LocalDb::set(key, std::nullopt);
        } catch (...) {
            removed = false;
        }
        if (self && removed)
            m_error = failureText(failure);
    }
    if (!self)
        co_return;
    // The state is final before the signal goes out, so a receiver of attemptFinished() finds
    // busy() false and error() already set for this attempt.
    m_busy = false;
    refresh();
    Q_EMIT attemptFinished();
}

// Rethrows the stored exception to sort it by type. Handlers are tried from the top, so the more
// specific ApiError has to stand before std::exception.
QString LoginScreen::failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError& e) {
        return e.offline() ? utf8Text(kOffline) : e.message();
    } catch (const std::exception& e) {
        QString text = QString::fromUtf8(e.what());
        const QString prefix = QStringLiteral("Exception: ");
        // Removes the first occurrence only, wherever it stands: "Exception: no reply" becomes "no
        // reply", and a second prefix would stay.
        const qsizetype at = text.indexOf(prefix);
        if (at >= 0)
            text.remove(at, prefix.size());
        return text;
    } catch (...) {
        // The leading :: picks the free function. Without it the name would find this member,
        // which would call itself without end.
        return ::failureText(failure);
    }
}

// One field serves both modes, so what was typed for the old one is cleared. A click on the switch
// leaves the field focused and takes the first branch below; pressing the switch from the keyboard
// means it has the focus itself, and the field simply receives it.
void LoginScreen::toggleMode() {
    m_emailMode = !m_emailMode;
    m_identity->clear();
    refresh();
    if (m_identity->hasFocus()) {
        // Dropping and taking the focus again lets an on-screen keyboard switch its layout.
        m_identity->clearFocus();
        // Giving this as the context cancels the timer if the page is destroyed within the delay.
        QTimer::singleShot(kRefocusDelayMs, this, [this] { m_identity->setFocus(); });
    } else {
        m_identity->setFocus();
    }
}

QCoro::Task<void> LoginScreen::server() {
    QPointer<LoginScreen> self(this);
    try {
        // The same condition holds again after the dialog, because other handlers run while it is
        // open.
        if (m_busy || !Session::I().loaded())
            co_return;
        ui::TextQuestion question;
        question.title = utf8Text("Server");
        question.label = utf8Text("Address");
        question.text = Session::I().api().server();
        question.hint = QString::fromLatin1(Api::kDefaultServer);
        question.confirmText = utf8Text("Save");
        question.cancelText = utf8Text("Cancel");
        const std::optional<QString> answer = co_await ui::askText(this, question);
        // A sign-in may have started while the dialog was open: the address stays then.
        if (!self || !answer || m_busy)
            co_return;
        // A refused address leaves the server as it was, without a message.
        if (!acceptableServer(*answer))
            co_return;
        Session::I().setServer(*answer);
        refresh();
    } catch (...) {
        // Storing the address failed: the link keeps showing the address in use.
        if (self)
            refresh();
    }
}
