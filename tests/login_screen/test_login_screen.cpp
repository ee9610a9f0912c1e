// The sign-in page driven by keyboard and mouse against the fake server: password and
// fingerprint sign-in, failure texts, the fingerprint note, the server dialog and the busy
// state.

#include "core/session/biometric.h"
#include "main.h"
#include "screens/login_screen.h"
#include "screens/till/till_screen.h"
#include "support/children.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/spinner.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>

using support::apiPath;
using support::HttpReply;
using support::HttpRequest;
using support::Json;

namespace {

// Drives the whole app from its sign-in page with simulated keys and clicks, and judges it by what
// the fake server received, what LocalDb holds and what the widgets show. init() makes a fresh
// fixture for each data row; a test sets flags, secrets and replies on it, calls load(), and then
// openApp(), which returns the page once its verification answers are in. Sign-ins run
// asynchronously, so the tests wait for attemptFinished or poll, and hold the reply back with a
// Gate to look at the busy state. failureTexts() needs no app, as it calls a static function.
const QString kOffer = QStringLiteral("offer_biometric");

// Serves the password and the device sign-in alike; the token tells the two apart.
Json signInReply(const std::string& token = "tok-A") {
    Json user = Json::object();
    user["xid"] = "u1";
    user["name"] = "Ama";
    user["email"] = "ama@example.com";
    user["warehouse"] = Json::object({{"xid", "w1"}});
    return Json::object({{"token", token}, {"user", user}});
}

// Turns a page's answer into a task that support::run can finish later. The answer is taken by
// value, so the coroutine keeps its own and the caller's temporary may go.
template <typename T>
QCoro::Task<std::optional<T>> awaitAnswer(ui::Answer<T> answer) {
    co_return co_await answer;
}

using support::child;

}  // namespace

class LoginScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;
    // Declared after the fixture, so it is destroyed first even if cleanup() did not run.
    std::unique_ptr<ZelTillApp> m_app;

    // The root view, signed out, with the sign-in page showing its verification answers.
    LoginScreen* openApp() {
        // Returns null instead of failing the test itself, because QVERIFY here would return just
        // from this helper; the tests check the pointer.
        m_app = std::make_unique<ZelTillApp>();
        m_app->resize(1000, 720);
        m_app->show();
        auto* login = qobject_cast<LoginScreen*>(m_app->screen());
        if (!login)
            return nullptr;
        // The spy exists before the flag is read, and no events run in between, so the signal is
        // either already reflected in the flag or caught by wait().
        QSignalSpy checked(login, &LoginScreen::biometricChecked);
        if (!login->verificationChecked() && !checked.wait(5000))
            return nullptr;
        return login;
    }

    // Ctrl+A selects what the field holds, so the typed text replaces it: "Counter PC" becomes
    // "Front desk ", not both run together. The keys go straight to the field, so the window need
    // not be active.
    void type(LoginScreen* login, const char* field, const QString& text) {
        auto* edit = child<QLineEdit>(login, field);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }

    bool showsTill() const { return qobject_cast<TillScreen*>(m_app->screen()) != nullptr; }

    // The object name of the widget with the keyboard focus.
    static QString focused() {
        // The placeholder makes a failed comparison readable when no widget has the focus.
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }

    // Sends the key where a real keyboard would. There must be a focus widget, so the tests wait
    // for an active window, or for a field's focus, before they use this.
    static void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }

    // Tab until the control named has the keys (a control is pressed only when Tab took the
    // keys there).
    static bool tabTo(const QString& name) {
        // Twelve presses are more than one full round of the page's eight controls, so a control
        // that Tab cannot reach ends in false, not in an endless loop.
        for (int i = 0; i < 12 && focused() != name; ++i)
            press(Qt::Key_Tab);
        return focused() == name;
    }

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }

    void init() {
        // load() is left to the tests, several of which must first set flags such as
        // verificationAvailable or userConfirms.
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
    }

    void cleanup() {
        // The app goes while the fixture it talks to still stands, and the fixture settles before
        // it is destroyed. The last call delivers events still queued, so that they do not run
        // into the next test.
        m_app.reset();
        m_fx->settle();
        m_fx.reset();
        QCoreApplication::processEvents();
    }

    void passwordSignInShowsTheTill() {
        m_fx->load();
        m_fx->server.on(apiPath("auth/login"), HttpReply::data(signInReply()));
        LoginScreen* login = openApp();
        QVERIFY(login);
        QCOMPARE(child<QLineEdit>(login, "tillName")->text(), QStringLiteral("Counter PC"));
        QCOMPARE(child<QLabel>(login, "error")->isVisible(), false);

        // Phone mode is the start; its text still goes out as the login.
        type(login, "identity", QStringLiteral("  024 555 1234 "));
        // Enter in the first field moves on to the password and does not submit yet.
        QTest::keyClick(child<QLineEdit>(login, "identity"), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), child<QLineEdit>(login, "password"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" secret "));
        type(login, "tillName", QStringLiteral("Front desk "));
        QTest::mouseClick(child<QPushButton>(login, "signIn"), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(showsTill(), 10000);
        const auto sent = m_fx->server.requests(apiPath("auth/login"));
        QCOMPARE(sent.size(), size_t(1));
        // The login loses its outer blanks and keeps the inner ones: "  024 555 1234 " goes out as
        // "024 555 1234". The password and the till name go out exactly as typed, blanks included.
        QVERIFY(sent[0].json()["email"] == Json("024 555 1234"));
        QVERIFY(sent[0].json()["password"] == Json(" secret "));
        const auto registered = m_fx->server.requests(apiPath("pos-sync/register"));
        QCOMPARE(registered.size(), size_t(1));
        QVERIFY(registered[0].json()["name"] == Json("Front desk "));
        // The device offers verification: the note the sign-in leaves brings up the till's
        // offer, once, and the offer uses it up (whenever the till gets to it after its first
        // frame).
        QTRY_VERIFY(m_app->findChild<QWidget*>(QStringLiteral("biometricOffer")));
        QCOMPARE(LocalDb::get(kOffer), std::optional<QString>());

        // Signing out from a page above the till comes back to a new sign-in page.
        auto page =
            awaitAnswer(m_app->navigator()->push<bool>(new QLabel(QStringLiteral("Settings"))));
        support::run(Session::I().signOut());
        QTRY_VERIFY(qobject_cast<LoginScreen*>(m_app->screen()));
        // Its verification answers are in before the fake channels go away.
        QTRY_VERIFY(qobject_cast<LoginScreen*>(m_app->screen())->verificationChecked());
        // Signing out removed the pushed page as well, so a single page is left. That page closed
        // without a result, and the coroutine waiting for it has to end with nullopt, not hang.
        QCOMPARE(m_app->navigator()->depth(), 1);
        QCOMPARE(support::run(std::move(page)), std::optional<bool>());
        // The new page shows the till's name from before again, not the "Front desk " typed into
        // the old page.
        QCOMPARE(qobject_cast<LoginScreen*>(m_app->screen())
                     ->findChild<QLineEdit*>(QStringLiteral("tillName"))
                     ->text(),
                 QStringLiteral("Counter PC"));
    }

    void failedSignInShowsWhy_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("shown");
        const QString offline = QString::fromUtf8(LoginScreen::kOffline);
        QTest::newRow("server's message")
            << 422 << "The password is wrong." << true << "The password is wrong.";
        QTest::newRow("refused login")
            << 401 << "Invalid credentials" << true << "Invalid credentials";
        // For a 503 the server's own text "Down" is not shown, unlike the texts of 422 and 401;
        // the user reads the offline line instead.
        QTest::newRow("server failure counts as offline") << 503 << "Down" << true << offline;
        // Status 0 is a filler: with an unreachable address the scripted reply is not fetched.
        QTest::newRow("no connection") << 0 << QString() << false << offline;
    }

    void failedSignInShowsWhy() {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(bool, reachable);
        QFETCH(QString, shown);
        // The second argument replaces the server address; nullopt leaves the fixture's own.
        m_fx->load(std::nullopt, reachable
                                     ? std::nullopt
                                     : std::optional<QString>(support::SyncFixture::unreachable()));
        m_fx->server.on(apiPath("auth/login"), HttpReply::error(status, message.toStdString()));
        LoginScreen* login = openApp();
        QVERIFY(login);
        type(login, "identity", QStringLiteral("0240000000"));
        type(login, "password", QStringLiteral("pw"));
        // Set up before the key press, so that an attempt that ends quickly is still recorded.
        QSignalSpy finished(login, &LoginScreen::attemptFinished);
        QTest::keyClick(child<QLineEdit>(login, "password"), Qt::Key_Return);
        QVERIFY(finished.wait(10000));
        QCOMPARE(child<QLabel>(login, "error")->text(), shown);
        QVERIFY(child<QLabel>(login, "error")->isVisible());
        QVERIFY(!showsTill());
        // The note written before the attempt is gone, and the fields keep what was typed.
        QCOMPARE(LocalDb::get(kOffer), std::optional<QString>());
        QCOMPARE(child<QLineEdit>(login, "password")->text(), QStringLiteral("pw"));
        // The button works again after a failure, so the user can retry without typing anything
        // anew.
        QVERIFY(child<QPushButton>(login, "signIn")->isEnabled());

        // The next attempt clears the line while it runs.
        m_fx->server.on(apiPath("auth/login"), HttpReply::data(signInReply()));
        m_fx->server.clearRequests();
        // A sign-in that succeeds replaces the page, which may delete it while the loop below
        // polls. In the "no connection" row the retry fails again and the page stays, so the end
        // shows as busy() turning false.
        QPointer<LoginScreen> guard(login);
        QTest::mouseClick(child<QPushButton>(login, "signIn"), Qt::LeftButton);
        // Read straight after the click, before events run, so the line has to be hidden as the
        // attempt starts and not when its answer comes.
        QVERIFY(!child<QLabel>(login, "error")->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!guard || !guard->busy(), 10000);
    }

    void failureTexts_data() {
        QTest::addColumn<int>("kind");  // 0 ApiError, 1 ApiError offline, 2 other failure
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("api message") << 0 << "Something went wrong (418)."
                                     << "Something went wrong (418).";
        QTest::newRow("api offline")
            << 1 << "No connection to Corvane." << QString::fromUtf8(LoginScreen::kOffline);
        QTest::newRow("leading Exception") << 2 << "Exception: Bad reply"
                                           << "Bad reply";
        // One "Exception: " is taken out, the first: "Exception: a Exception: b" keeps its second.
        QTest::newRow("first one only") << 2 << "Exception: a Exception: b"
                                        << "a Exception: b";
        // The text is searched, not just its start: taking "Exception: " out of "FormatException:
        // x" leaves "Formatx".
        QTest::newRow("inside the text") << 2 << "FormatException: x"
                                         << "Formatx";
        QTest::newRow("plain") << 2 << "Fingerprint not confirmed. Try again or use your password."
                               << "Fingerprint not confirmed. Try again or use your password.";
    }

    void failureTexts() {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        // Kinds 0 and 1 differ just in the offline flag of ApiError; with the flag set, the
        // error's own text gives way to the offline line.
        std::exception_ptr failure =
            kind == 2 ? std::make_exception_ptr(std::runtime_error(text.toStdString()))
                      : std::make_exception_ptr(ApiError(text, kind == 1));
        QCOMPARE(LoginScreen::failureText(failure), shown);
    }

    void busyRefusesASecondSignIn() {
        m_fx->load();
        // Holds the server's reply until open(), so the page stays busy for as long as the checks
        // below need. The handler refers to it, so it has to outlive the request.
        support::Gate gate;
        m_fx->server.on(apiPath("auth/login"), [&gate](const HttpRequest&) {
            gate.wait();
            return HttpReply::error(422, "Wrong password");
        });
        LoginScreen* login = openApp();
        QVERIFY(login);
        type(login, "identity", QStringLiteral("ama@example.com"));
        type(login, "password", QStringLiteral("pw"));
        auto* password = child<QLineEdit>(login, "password");
        QTest::keyClick(password, Qt::Key_Return);
        // Sent before events have run, so the page must already count as busy from the first Enter
        // and not from the moment the request leaves.
        QTest::keyClick(password, Qt::Key_Return);
        QVERIFY(m_fx->server.waitForRequests(apiPath("auth/login"), 1));

        auto* signIn = child<ui::BusyButton>(login, "signIn");
        QVERIFY(login->busy());
        QVERIFY(signIn->isBusy());
        QVERIFY(!signIn->isEnabled());
        QVERIFY(signIn->spinner()->isVisible());
        QTest::mouseClick(signIn, Qt::LeftButton);
        QTest::keyClick(password, Qt::Key_Return);
        // The fields stay usable; the server stays as it is until the sign-in has ended.
        QVERIFY(password->isEnabled());
        auto* serverLink = child<QPushButton>(login, "server");
        QVERIFY(!serverLink->isEnabled());
        QTest::mouseClick(serverLink, Qt::LeftButton);
        // A click on the disabled link must not open the server dialog.
        QVERIFY(ui::Popup::openOn(login).isEmpty());
        // Written before the request went out.
        QCOMPARE(LocalDb::get(kOffer), std::optional<QString>(QStringLiteral("1")));

        QSignalSpy finished(login, &LoginScreen::attemptFinished);
        gate.open();
        QVERIFY(finished.wait(10000));
        // Four tries, three by Enter and one by mouse, have made a single request.
        QCOMPARE(m_fx->server.count(apiPath("auth/login")), 1);
        QCOMPARE(child<QLabel>(login, "error")->text(), QStringLiteral("Wrong password"));
        // The failed attempt takes back the note that was there while it ran.
        QCOMPARE(LocalDb::get(kOffer), std::optional<QString>());
        QVERIFY(signIn->isEnabled());
        QCOMPARE(signIn->text(), QStringLiteral("Sign in"));
        QVERIFY(serverLink->isEnabled());
    }

    void withoutVerificationTheNoteIsNeverWritten() {
        // Has to be set before the page asks whether the device can verify the user.
        m_fx->verificationAvailable = false;
        m_fx->load();
        support::Gate gate;
        m_fx->server.on(apiPath("auth/login"), [&gate](const HttpRequest&) {
            gate.wait();
            return HttpReply::data(signInReply());
        });
        LoginScreen* login = openApp();
        QVERIFY(login);
        // Nothing was typed: the page sends empty fields as they are and leaves the verdict to the
        // server.
        QTest::mouseClick(child<QPushButton>(login, "signIn"), Qt::LeftButton);
        QVERIFY(m_fx->server.waitForRequests(apiPath("auth/login"), 1));
        // Looked at while the reply is held back. With verification the note would be "1" by now,
        // so its absence shows that it was not written, and not that the till has already used it
        // up.
        QCOMPARE(LocalDb::get(kOffer), std::optional<QString>());
        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(showsTill(), 10000);
        QCOMPARE(LocalDb::get(kOffer), std::optional<QString>());
    }

    void welcomeBackCard_data() {
        QTest::addColumn<bool>("remembered");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("recordJson");
        QTest::addColumn<QString>("greeting");  // empty: no card
        const QString named =
            QStringLiteral(R"({"token":"d1","name":"Ama","login":"a","server":""})");
        QTest::newRow("named") << true << true << named << "Welcome back, Ama";
        QTest::newRow("no name") << true << true << R"({"token":"d1"})"
                                 << "Welcome back";
        QTest::newRow("empty name") << true << true << R"({"token":"d1","name":""})"
                                    << "Welcome back";
        // A JSON null counts as a missing name and must not appear in the greeting as text.
        QTest::newRow("null name") << true << true << R"({"token":"d1","name":null})"
                                   << "Welcome back";
        // A remembered login alone is not enough: if the device cannot verify, the card stays
        // hidden.
        QTest::newRow("without verification") << true << false << named << QString();
        QTest::newRow("nobody remembered") << false << true << QString() << QString();
    }

    void welcomeBackCard() {
        QFETCH(bool, remembered);
        QFETCH(bool, available);
        QFETCH(QString, recordJson);
        QFETCH(QString, greeting);
        m_fx->verificationAvailable = available;
        // With nobody remembered the key is left out altogether, not stored as empty text.
        if (remembered)
            m_fx->secrets[Biometric::kRememberedKey] = recordJson.toStdString();
        m_fx->load();
        LoginScreen* login = openApp();
        QVERIFY(login);
        // The card exists in both cases and is shown or hidden, so it can be looked up even when
        // no greeting is expected.
        auto* card = child<QWidget>(login, "welcome");
        QCOMPARE(card->isVisible(), !greeting.isEmpty());
        QCOMPARE(child<QLabel>(login, "otherWay")->isVisible(), !greeting.isEmpty());
        if (!greeting.isEmpty())
            QCOMPARE(child<QLabel>(login, "welcomeText")->text(), greeting);
    }

    void fingerprintSignIn() {
        Json record =
            Json::object({{"token", "dev-tok"}, {"name", "Ama"}, {"login", "ama@example.com"}});
        m_fx->load();
        record["server"] = m_fx->server.url().toStdString();
        // Set after load() but before the page exists, which is early enough because the page
        // looks the record up itself.
        m_fx->secrets[Biometric::kRememberedKey] = record.dump();
        m_fx->server.on(apiPath("auth/device-login"), HttpReply::data(signInReply("tok-B")));
        LoginScreen* login = openApp();
        QVERIFY(login);
        QTest::mouseClick(child<QPushButton>(login, "fingerprint"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(showsTill(), 10000);
        // One prompt is expected; this also makes sure that the loop below has a call to check.
        QCOMPARE(m_fx->verify.count("authenticate"), 1);
        for (const auto& call : m_fx->verify.calls()) {
            if (call.method == "authenticate")
                QVERIFY(call.args["reason"] == Json("Sign in to Corvane"));
        }
        const auto sent = m_fx->server.requests(apiPath("auth/device-login"));
        QCOMPARE(sent.size(), size_t(1));
        QVERIFY(sent[0].json()["device_token"] == Json("dev-tok"));
        // The remembered device token signs in by its own path, without the password request.
        QCOMPARE(m_fx->server.count(apiPath("auth/login")), 0);
        // Only the password way leaves the note.
        QCOMPARE(LocalDb::get(kOffer), std::optional<QString>());
    }

    void refusedFingerprint() {
        // The user is asked and says no, unlike a device that cannot verify, which shows no card
        // at all.
        m_fx->userConfirms = false;
        m_fx->secrets[Biometric::kRememberedKey] = R"({"token":"dev-tok","name":"Ama"})";
        m_fx->load();
        // The attempt clears a note that it did not write itself, so the till cannot make an offer
        // because of an old one.
        LocalDb::set(kOffer, QStringLiteral("1"));  // left by an earlier password sign-in
        LoginScreen* login = openApp();
        QVERIFY(login);
        QSignalSpy finished(login, &LoginScreen::attemptFinished);
        auto* button = child<QPushButton>(login, "fingerprint");
        QTest::mouseClick(button, Qt::LeftButton);
        // Read before events run: the button is off from the click itself, so a double click
        // cannot ask twice.
        QVERIFY(!button->isEnabled());
        QVERIFY(finished.wait(10000));
        QCOMPARE(child<QLabel>(login, "error")->text(),
                 QString::fromUtf8(LoginScreen::kNotConfirmed));
        // Without the confirmation the device token does not leave the till.
        QCOMPARE(m_fx->server.count(apiPath("auth/device-login")), 0);
        QCOMPARE(LocalDb::get(kOffer), std::optional<QString>());
        QVERIFY(button->isEnabled());
    }

    void serverDialog_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("close");   // "save", "enter", "cancel", "barrier"
        QTest::addColumn<QString>("stored");  // empty: the address stays
        QTest::newRow("trailing slashes dropped") << "https://shop.example.com//"
                                                  << "save"
                                                  << "https://shop.example.com";
        // A port and a path are kept; just blanks and slashes at the end are dropped.
        QTest::newRow("enter saves") << "https://a.example.com:8443/x"
                                     << "enter"
                                     << "https://a.example.com:8443/x";
        QTest::newRow("trailing blank trimmed") << "https://b.example.com/ "
                                                << "save"
                                                << "https://b.example.com";
        QTest::newRow("blank before the scheme") << " https://c.example.com"
                                                 << "save" << QString();
        // The scheme is compared with regard to case, so capitals are turned down too.
        QTest::newRow("scheme in capitals") << "HTTPS://c.example.com"
                                            << "save" << QString();
        QTest::newRow("plain web scheme") << "http://c.example.com"
                                          << "save" << QString();
        QTest::newRow("no host") << "https://"
                                 << "save" << QString();
        // More slashes do not make a host: with the trailing ones dropped, nothing is left after
        // the scheme.
        QTest::newRow("no host, slashes") << "https:////"
                                          << "save" << QString();
        QTest::newRow("cancel") << "https://d.example.com"
                                << "cancel" << QString();
        QTest::newRow("barrier") << "https://d.example.com"
                                 << "barrier" << QString();
    }

    void serverDialog() {
        QFETCH(QString, typed);
        QFETCH(QString, close);
        QFETCH(QString, stored);
        m_fx->load();
        // The expected result for the rows whose stored column is empty.
        const QString before = Session::I().api().server();
        LoginScreen* login = openApp();
        QVERIFY(login);
        auto* link = child<QPushButton>(login, "server");
        QCOMPARE(link->text(), QStringLiteral("Server: ") + before);
        QTest::mouseClick(link, Qt::LeftButton);
        const auto popups = ui::Popup::openOn(login);
        QCOMPARE(popups.size(), 1);
        auto* dialog = qobject_cast<ui::Dialog*>(popups.first());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Server"));
        auto* edit = dialog->findChild<QLineEdit*>();
        QCOMPARE(edit->text(), before);
        QCOMPARE(edit->placeholderText(), QString::fromLatin1(Api::kDefaultServer));
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, typed);
        if (close == QLatin1String("enter")) {
            QTest::keyClick(edit, Qt::Key_Return);
        } else if (close == QLatin1String("barrier")) {
            // The dialog widget also covers the area around its panel, so a click near its corner
            // lands on the barrier.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        } else {
            const QString text =
                close == QLatin1String("save") ? QStringLiteral("Save") : QStringLiteral("Cancel");
            // The buttons are told apart by their text; if none matches, the check after the loop
            // fails before a null button is clicked.
            QPushButton* button = nullptr;
            for (auto* b : dialog->findChildren<QPushButton*>()) {
                if (b->text() == text)
                    button = b;
            }
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QTRY_VERIFY(ui::Popup::openOn(login).isEmpty());
        // Lets work queued by the closing run first. In the cancelled and rejected rows the
        // address is right from the start, so a late, wrong save would otherwise go unnoticed.
        QCoreApplication::processEvents();
        const QString expected = stored.isEmpty() ? before : stored;
        QCOMPARE(Session::I().api().server(), expected);
        // The address in use and the stored one have to agree, also when nothing was changed.
        QCOMPARE(LocalDb::get(QStringLiteral("server")), std::optional<QString>(expected));
        QTRY_COMPARE(link->text(), QStringLiteral("Server: ") + expected);
    }

    void tabVisitsEveryControlInReadingOrder_data() {
        QTest::addColumn<bool>("fingerprint");
        QTest::addColumn<QStringList>("order");
        // The fields first, the switch and the eye inside them after every other control, so
        // that a password typed after one Tab lands in the password.
        const QStringList fields{"identity", "password",   "tillName",    "signIn",
                                 "server",   "modeSwitch", "showPassword"};
        QTest::newRow("password only") << false << fields;
        QTest::newRow("with the welcome-back card")
            << true << (QStringList{"fingerprint"} + fields);
    }

    // The keys go to the login field from the start; Tab visits every control once, the
    // buttons inside the fields after all the others, and comes round; Shift+Tab the reverse.
    void tabVisitsEveryControlInReadingOrder() {
        QFETCH(bool, fingerprint);
        QFETCH(QStringList, order);
        if (fingerprint)
            m_fx->secrets[Biometric::kRememberedKey] = R"({"token":"d1","name":"Ama"})";
        m_fx->load();
        LoginScreen* login = openApp();
        QVERIFY(login);
        // Tab and the focus widget depend on an active window; without it focused() would give
        // "(none)".
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
        QCOMPARE(focused(), QStringLiteral("identity"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("024"));
        QCOMPARE(child<QLineEdit>(login, "identity")->text(), QStringLiteral("024"));

        // 0 without the card and 1 with it, where the fingerprint button comes first.
        const int start = int(order.indexOf(QStringLiteral("identity")));
        QStringList forward;
        for (int i = 0; i < order.size(); ++i) {
            press(Qt::Key_Tab);
            forward << focused();
        }
        // One press per control goes once round and ends where it began. With the card, start is
        // 1: the six controls from password to showPassword, then fingerprint and identity, eight
        // in all.
        QStringList expected = order.mid(start + 1) + order.mid(0, start + 1);
        QCOMPARE(forward, expected);

        QStringList backward;
        for (int i = 0; i < order.size(); ++i) {
            press(Qt::Key_Tab, Qt::ShiftModifier);
            backward << focused();
        }
        // The same round walked backwards from identity. With the card it is fingerprint, then
        // showPassword back to password, then identity; without it the first loop adds nothing and
        // showPassword comes first.
        QStringList reversed;
        for (int i = start - 1; i >= 0; --i)
            reversed << order[i];
        for (int i = int(order.size()) - 1; i >= start; --i)
            reversed << order[i];
        QCOMPARE(backward, reversed);
        // Backtab, as X sends Shift+Tab, goes the same way.
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        // The backward round ended on identity, so one more step back gives the first entry again.
        QCOMPARE(focused(), reversed.first());
    }

    // A sign-in started from the keyboard that fails leaves the focus on Sign in, so that the
    // retry is the same key; while it runs, the key changes nothing else.
    void failedKeyboardSignInKeepsTheFocusOnSignIn() {
        m_fx->load();
        support::Gate gate;
        m_fx->server.on(apiPath("auth/login"), [&gate](const HttpRequest&) {
            gate.wait();
            return HttpReply::error(422, "Wrong password");
        });
        LoginScreen* login = openApp();
        QVERIFY(login);
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("0240000000"));
        auto* signIn = child<QPushButton>(login, "signIn");
        // Stops at the server link too, the control after Sign in, so a Tab order that skips the
        // button fails the next check and does not loop for ever.
        while (QApplication::focusWidget() != signIn && focused() != QStringLiteral("server"))
            press(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("signIn"));
        QSignalSpy finished(login, &LoginScreen::attemptFinished);
        press(Qt::Key_Space);
        QVERIFY(m_fx->server.waitForRequests(apiPath("auth/login"), 1));
        QVERIFY(login->busy());
        // No other control took the focus: Space again neither switches the mode nor clears
        // the number.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!login->emailMode());
        QCOMPARE(child<QLineEdit>(login, "identity")->text(), QStringLiteral("0240000000"));
        gate.open();
        QVERIFY(finished.wait(10000));
        QCOMPARE(child<QLabel>(login, "error")->text(), QStringLiteral("Wrong password"));
        // Qt passes the focus on when the focused widget is disabled, and Sign in is disabled
        // while busy, so the page has to bring it back once the attempt has ended.
        QCOMPARE(focused(), QStringLiteral("signIn"));
        QCOMPARE(m_fx->server.count(apiPath("auth/login")), 1);
    }

    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // The keypad key has its own key code and carries a modifier, so a check for plain Return
        // alone would miss it.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }

    // Enter on the focused Sign in button signs in, as Space does; on the eye it shows the
    // password.
    void enterPressesTheFocusedButton() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        m_fx->load();
        m_fx->server.on(apiPath("auth/login"), HttpReply::error(422, "Wrong password"));
        LoginScreen* login = openApp();
        QVERIFY(login);
        QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
        // The eye is last in the Tab order; from there Tab wraps round to identity and reaches
        // Sign in after four presses.
        QVERIFY(tabTo(QStringLiteral("showPassword")));
        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Enter must act on the eye itself and not submit the form; the count of one request at
        // the end covers that as well.
        QCOMPARE(child<QLineEdit>(login, "password")->echoMode(), QLineEdit::Normal);

        QSignalSpy finished(login, &LoginScreen::attemptFinished);
        QVERIFY(tabTo(QStringLiteral("signIn")));
        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(finished.wait(10000));
        QCOMPARE(m_fx->server.count(apiPath("auth/login")), 1);
        QCOMPARE(focused(), QStringLiteral("signIn"));
    }

    void modeSwitchAndPasswordEye() {
        m_fx->load();
        LoginScreen* login = openApp();
        QVERIFY(login);
        auto* identity = child<QLineEdit>(login, "identity");
        auto* field = child<ui::TextField>(login, "identityField");
        auto* modeSwitch = child<QPushButton>(login, "modeSwitch");
        QCOMPARE(field->label(), QStringLiteral("Phone number"));
        QCOMPARE(identity->placeholderText(), QStringLiteral("024 000 0000"));
        QCOMPARE(modeSwitch->text(), QStringLiteral("Use email"));
        type(login, "identity", QStringLiteral("0241"));
        QTest::mouseClick(modeSwitch, Qt::LeftButton);
        QVERIFY(login->emailMode());
        QCOMPARE(field->label(), QStringLiteral("Email"));
        QCOMPARE(modeSwitch->text(), QStringLiteral("Use phone"));
        // Switching empties the field, so that half a phone number does not stay behind as an
        // email address.
        QCOMPARE(identity->text(), QString());
        // The field had the focus: it gets it back a moment later.
        QTRY_VERIFY(identity->hasFocus());
        // From the keyboard, with the focus on the switch: the field takes it at once.
        QVERIFY(tabTo(QStringLiteral("modeSwitch")));
        QTest::keyClick(modeSwitch, Qt::Key_Space);
        QCOMPARE(field->label(), QStringLiteral("Phone number"));
        // Checked without waiting, unlike after the mouse click above, so that keys typed right
        // after Space land in the field.
        QVERIFY(identity->hasFocus());

        auto* password = child<QLineEdit>(login, "password");
        auto* eye = child<QToolButton>(login, "showPassword");
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->toolTip(), QStringLiteral("Show"));
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->toolTip(), QStringLiteral("Hide"));
    }
};

// Makes the QApplication that the widgets need before the first test runs.
QTEST_MAIN(LoginScreenTest)
#include "test_login_screen.moc"
