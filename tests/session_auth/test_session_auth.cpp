// Sign-in, renewal, fingerprint sign-in, sign-out, account deletion and the cashier switch,
// against the fake server, a real database file and fake platform channels.
#include "core/session/biometric.h"
#include "core/session/pin_hash.h"
#include "support/sync_fixture.h"

#include <QFile>
#include <QTest>

#include <unistd.h>

#include <cstdio>

using corvane::Json;
using support::apiPath;
using support::HttpReply;
using support::HttpRequest;

namespace {

// Made with `htpasswd -nbBC 4 user 4321` (apache2-utils): PHP-style "$2y$" bcrypt.
const char* const kPin4321 = "$2y$04$JEMLuwifBj1D.AjmTsCPbegbuUM1FvaTMLUA6h/k3mYwmlYiSm24C";

// A null branch leaves the "warehouse" key out altogether instead of writing a JSON null, so
// callers pass nullptr to get a user without a branch object. The other fields stay fixed because
// tests compare against them literally.
Json userRecord(Json branch = Json::object({{"xid", "w1"}, {"name", "Main"}})) {
    Json u = Json::object();
    u["xid"] = "u1";
    u["name"] = "Ama Mensah";
    u["email"] = "ama@kofi.test";
    u["phone"] = "0241234567";
    if (!branch.is_null())
        u["warehouse"] = std::move(branch);
    return u;
}

// Builds the body of a successful sign-in. Tests that need a reply without a user erase the key
// afterwards, since a default argument cannot express that.
Json loginReply(const std::string& token, Json user = userRecord()) {
    return Json::object({{"token", token}, {"user", std::move(user)}});
}

// QCOMPARE needs both sides to be of one type, and data columns hold QString, so JSON text is
// converted before it goes into a row.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Qt Test cannot print JSON values; compare their texts.
#define JSON_COMPARE(actual, expected) QCOMPARE(Json(actual).dump(), Json(expected).dump())

}  // namespace

// All tests work on one shared fixture and one process-wide session, so whatever a test changes
// stays until init() resets it. The tests drive Session from outside, then check three places
// separately: the live session and its API client, the key-value table in the database, and the
// fake password store. A value that is right in one place but stale in another therefore fails.
class TestSessionAuth : public QObject {
    Q_OBJECT

    support::SyncFixture f;
    // A reference to the singleton, not a fresh object: signal connections made on it outlive a
    // test unless their receiver dies or they are disconnected.
    Session& s = Session::I();

    // Reads the fake store's map directly instead of asking Session, so it shows what was really
    // written. A missing entry gives an empty string, which is how the tests express "no token
    // stored".
    std::string storedToken() {
        auto it = f.secrets.find(Session::kTokenKey);
        return it == f.secrets.end() ? std::string() : it->second;
    }
    // Returns nullopt when there is no entry. An entry that is not valid JSON makes parse throw,
    // so a malformed write surfaces as a test failure.
    std::optional<Json> remembered() {
        auto it = f.secrets.find(Biometric::kRememberedKey);
        if (it == f.secrets.end())
            return std::nullopt;
        return Json::parse(it->second);
    }
    // Plants the record of an earlier "remember this device" without going through the session.
    // Its device token is "dev-1", so a test can tell an untouched record from one updated to
    // another token. The server is a parameter because sign-in and re-authentication treat it
    // differently.
    void remember(const std::string& server) {
        Json record = Json::object({{"token", "dev-1"},
                                    {"name", "Ama Mensah"},
                                    {"login", "ama@kofi.test"},
                                    {"server", server}});
        f.secrets[Biometric::kRememberedKey] = record.dump();
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. Clearing the recorded
    // requests is what lets tests take requests(...).at(0) as their own first request, and
    // clearing the secrets drops tokens and device records left by the previous row.
    void init() {
        f.server.clearScripts();
        f.server.clearRequests();
        f.secrets.clear();
        f.load();
        f.scriptEmptySync();
    }
    // Runs after each row, also when a failed check has ended the row early, so background work is
    // dealt with before init() replaces the scripts and data.
    void cleanup() { f.settle(); }

    // The blanks and the tab around the login must go, while " pa ss " must arrive with its outer
    // and inner blanks, as they may belong to the password.
    void signInSendsTrimmedLoginAndUntouchedPassword() {
        f.server.on(apiPath("auth/login"), HttpReply::data(loginReply("tok-9")));
        // The spy must exist before the call, because it records just the signals emitted after
        // its construction.
        QSignalSpy changed(&s, &Session::changed);
        support::run(s.signIn(QStringLiteral("  ama@kofi.test \t"), QStringLiteral(" pa ss "),
                              QStringLiteral("Front desk")));

        // Comparing dumped text checks more than the values: an additional key, a missing key or a
        // changed key order fails too.
        const HttpRequest login = f.server.requests(apiPath("auth/login")).at(0);
        QCOMPARE(login.json().dump(),
                 std::string(R"({"email":"ama@kofi.test","password":" pa ss "})"));
        // The login goes out without credentials, while the registration below carries "tok-9" and
        // "w1". Both values come from the login reply, so the session has to take them over before
        // it registers the device.
        QVERIFY(!login.hasHeader("Authorization"));
        const HttpRequest reg = f.server.requests(apiPath("pos-sync/register")).at(0);
        // The device uid is not a constant of the test, so the expected text is assembled around
        // the one the session reports.
        QCOMPARE(reg.json().dump(),
                 R"({"device_uid":")" + s.deviceUid().toStdString() +
                     R"(","name":"Front desk","platform":"windows","app_version":"1.4.2"})");
        QCOMPARE(reg.header("Authorization"), std::string("Bearer tok-9"));
        QCOMPARE(reg.header("X-Warehouse-Id"), std::string("w1"));

        QVERIFY(s.signedIn());
        QCOMPARE(storedToken(), std::string("tok-9"));
        QCOMPARE(LocalDb::get(QStringLiteral("warehouse")),
                 std::optional<QString>(QStringLiteral("w1")));
        QCOMPARE(LocalDb::get(QStringLiteral("server")), std::optional<QString>(f.server.url()));
        JSON_COMPARE(LocalDb::getJson(QStringLiteral("user"))["name"], Json("Ama Mensah"));
        QCOMPARE(s.cashier(), QStringLiteral("Ama Mensah"));
        // The full download ran before the sign-in ended; the periodic sync is running.
        QVERIFY(f.server.count(apiPath("pos-sync/bootstrap")) >= 1);
        QVERIFY(s.timer() && s.timer()->isActive());
        // A lower bound is enough here: the test requires that listeners are told, and leaves open
        // how many times.
        QVERIFY(changed.count() >= 1);
    }

    // Users travel as JSON text because QString is a type that Qt Test can store in a column and
    // print.
    void branchOfTheUser_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("branch");  // empty: the sign-in fails
        QTest::newRow("warehouse object") << qs(userRecord().dump()) << QStringLiteral("w1");
        // Without the warehouse object, the branch has to come from the flat "x_warehouse_id"
        // field, giving "w2". The last row has neither and expects a refusal.
        Json flat = userRecord(nullptr);
        flat["x_warehouse_id"] = "w2";
        QTest::newRow("x_warehouse_id") << qs(flat.dump()) << QStringLiteral("w2");
        QTest::newRow("no branch") << qs(userRecord(nullptr).dump()) << QString();
    }
    void branchOfTheUser() {
        QFETCH(QString, user);
        QFETCH(QString, branch);
        // Scripts the sync again for the branch of this row, so the second row downloads data for
        // "w2". The row without a branch is expected to stop before any download, so "w1" is just
        // a filler there.
        f.scriptEmptySync(branch.isEmpty() ? "w1" : branch.toStdString());
        f.server.on(apiPath("auth/login"),
                    HttpReply::data(loginReply("tok-9", Json::parse(user.toStdString()))));
        QSignalSpy changed(&s, &Session::changed);
        // An empty expected branch selects the failure path. Zero registrations show that the
        // branch is checked before the device is announced to the server, and zero signals show
        // that listeners never see a half-finished sign-in.
        if (branch.isEmpty()) {
            try {
                support::run(s.signIn(QStringLiteral("ama@kofi.test"), QStringLiteral("pw"),
                                      QStringLiteral("Counter PC")));
                // QFAIL marks the test as failed and leaves it, so the handler below deals with
                // what signIn threw and not with this failure.
                QFAIL("a sign-in without a branch succeeded");
            } catch (const std::runtime_error& e) {
                QVERIFY(
                    QString::fromUtf8(e.what()).contains(QStringLiteral("not linked to a branch")));
            }
            QVERIFY(!s.signedIn());
            QVERIFY(!s.api().token());
            QCOMPARE(storedToken(), std::string());
            QCOMPARE(f.server.count(apiPath("pos-sync/register")), 0);
            QCOMPARE(changed.count(), 0);
        } else {
            support::run(s.signIn(QStringLiteral("ama@kofi.test"), QStringLiteral("pw"),
                                  QStringLiteral("Counter PC")));
            // The branch must be both in the client, which sends it as a header, and in the
            // database, from where a later start can read it.
            QCOMPARE(s.api().warehouse(), std::optional<QString>(branch));
            QCOMPARE(LocalDb::get(QStringLiteral("warehouse")), std::optional<QString>(branch));
        }
    }

    // A sign-in that fails after the server gave its token leaves the till signed out, even
    // with the branch of an earlier sign-in still in the client (as a sign-out leaves it).
    void failedSignInLeavesTheTillSignedOut_data() {
        // The fault column is a key that the test body compares to decide what to break; the
        // message column is the text the user must see.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("reply without a user") << "no user"
                                              << "The server's sign-in reply has no user.";
        QTest::newRow("device registration refused") << "register"
                                                     << "Till limit reached.";
        QTest::newRow("password store refuses the token")
            << "store"
            << "This computer's password store refused to save the sign-in.";
        QTest::newRow("full download fails") << "download"
                                             << "Busy.";
    }
    void failedSignInLeavesTheTillSignedOut() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        // "w0" plays the branch of an earlier account. After the failure the client must hold no
        // branch at all, so neither "w0" nor the "w1" of the new reply may remain.
        s.api().setWarehouse(QStringLiteral("w0"));
        Json reply = loginReply("tok-9");
        if (fault == QLatin1String("no user"))
            reply.erase("user");
        // Later scripts override just the step that the row breaks; the other steps keep the
        // replies set up by init().
        f.server.on(apiPath("auth/login"), HttpReply::data(reply));
        if (fault == QLatin1String("register"))
            f.server.on(apiPath("pos-sync/register"), HttpReply::error(422, "Till limit reached."));
        if (fault == QLatin1String("download"))
            f.server.on(apiPath("pos-sync/bootstrap"), HttpReply::error(503, "Busy."));
        // The fixture's store takes writes again whatever the outcome.
        struct StoreBack {
            // The destructor runs however the test ends, including the early return of a failed
            // QCOMPARE. Without it the throwing write handler would stay on the shared fixture and
            // break the sign-ins of later tests.
            support::SyncFixture& f;
            ~StoreBack() {
                // The handler captures the address of the fixture, not of this guard: it is called
                // long after the guard is gone, while the fixture lives as long as the test
                // object.
                f.store.on("write", [fx = &f](const Json& a) {
                    fx->secrets[a["key"].get<std::string>()] = a["value"].get<std::string>();
                    return Json();
                });
            }
        } storeBack{f};
        if (fault == QLatin1String("store")) {
            // Replaces the store's write handler with one that fails the way a locked keyring
            // does. The expected message contains none of this technical text, so the session has
            // to translate the failure.
            f.store.on("write", [](const Json&) -> Json {
                throw support::ChannelFailure("unavailable",
                                              "org.freedesktop.Secret.Error.IsLocked");
            });
        }
        QSignalSpy changed(&s, &Session::changed);
        // Both exception types are accepted because the faults arise in different layers. What the
        // row fixes is the wording, not the type.
        try {
            support::run(s.signIn(QStringLiteral("ama@kofi.test"), QStringLiteral("pw"),
                                  QStringLiteral("Counter PC")));
            QFAIL("the sign-in succeeded");
        } catch (const ApiError& e) {
            QCOMPARE(e.message(), message);
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        // Token, branch and timer must all be gone, since a leftover token would let requests go
        // out for a till that shows itself as signed out.
        QVERIFY(!s.signedIn());
        QCOMPARE(s.api().token(), std::optional<QString>());
        QCOMPARE(s.api().warehouse(), std::optional<QString>());
        QVERIFY(!s.timer());
        QCOMPARE(changed.count(), 0);
        if (fault != QLatin1String("download")) {
            QCOMPARE(storedToken(), std::string());
            QCOMPARE(LocalDb::get(QStringLiteral("warehouse")), std::optional<QString>());
        }
    }

    // A 401 normally means an expired token, but during login it means wrong credentials. The
    // error must therefore not count as expired, and no token renewal may be tried.
    void refusedSignInKeepsTheServersMessage() {
        f.server.on(apiPath("auth/login"), HttpReply::error(401, "Wrong e-mail or password."));
        try {
            support::run(s.signIn(QStringLiteral("ama@kofi.test"), QStringLiteral("bad"),
                                  QStringLiteral("Counter PC")));
            QFAIL("no error");
        } catch (const ApiError& e) {
            QCOMPARE(e.message(), QStringLiteral("Wrong e-mail or password."));
            QVERIFY(!e.offline() && !e.expired());
        }
        QCOMPARE(f.server.count(apiPath("auth/refresh-token")), 0);
        QVERIFY(!s.signedIn());
    }

    // The server may or may not issue a new device token. With "dev-2" in the reply the record
    // changes to it; without one, "dev-1" must survive instead of being replaced by null.
    void deviceLoginUpdatesTheRecord_data() {
        QTest::addColumn<bool>("newToken");
        QTest::newRow("new device token") << true;
        QTest::newRow("same device token") << false;
    }
    void deviceLoginUpdatesTheRecord() {
        QFETCH(bool, newToken);
        remember(f.server.url().toStdString());
        Json reply = loginReply("tok-7");
        if (newToken)
            reply["device_token"] = "dev-2";
        f.server.on(apiPath("auth/device-login"), HttpReply::data(reply));
        support::run(s.deviceLogin(QStringLiteral("Counter PC")));

        // The body shows that the token sent is the one from the record planted above, paired with
        // this till's own uid.
        const Json body = f.server.requests(apiPath("auth/device-login")).at(0).json();
        QCOMPARE(body.dump(), R"({"device_uid":")" + s.deviceUid().toStdString() +
                                  R"(","device_token":"dev-1"})");
        const Json record = *remembered();
        // Only the token may differ between the rows. The other fields are checked because the
        // update writes into a record that has to keep them.
        JSON_COMPARE(record["token"], Json(newToken ? "dev-2" : "dev-1"));
        JSON_COMPARE(record["name"], Json("Ama Mensah"));
        JSON_COMPARE(record["login"], Json("ama@kofi.test"));
        JSON_COMPARE(record["server"], Json(f.server.url().toStdString()));
        QVERIFY(s.signedIn());
        QCOMPARE(storedToken(), std::string("tok-7"));
    }

    void deviceLoginSwitchesToTheRememberedServerFirst() {
        // The till points elsewhere; the record names the fake server, with a trailing slash.
        f.load(std::nullopt, support::SyncFixture::unreachable());
        // Sync replies are scripted again because the sign-in ends with a full download, which has
        // to reach the fake server after the switch.
        f.scriptEmptySync();
        // The added slash must be dropped when the address is taken over: the checks below expect
        // the plain address in the client and in the database.
        remember(f.server.url().toStdString() + "/");
        f.server.on(apiPath("auth/device-login"), HttpReply::data(loginReply("tok-7")));
        support::run(s.deviceLogin(QStringLiteral("Counter PC")));
        QCOMPARE(s.api().server(), f.server.url());
        QCOMPARE(LocalDb::get(QStringLiteral("server")), std::optional<QString>(f.server.url()));
        // The one request arriving at the fake server proves that the switch came before the
        // sign-in call; in the opposite order it would have gone to the unreachable address.
        QCOMPARE(f.server.count(apiPath("auth/device-login")), 1);
    }

    // The missing record has to be noticed locally. A total of zero requests rules out that the
    // session first asks the server.
    void deviceLoginWithoutRecord() {
        try {
            support::run(s.deviceLogin(QStringLiteral("Counter PC")));
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("This device does not remember anyone yet. Sign in with your "
                                    "password or Google."));
        }
        QCOMPARE(f.server.total(), 0);
    }

    // An empty e-mail is present but useless as a login, so the phone number takes its place in
    // the request, still under the "email" key.
    void reauthenticateByPhoneWhenEmailIsEmpty() {
        Json user = userRecord();
        user["email"] = "";
        f.load("w1", std::nullopt, user);
        SessionTestAccess::setStatus(true, false, true, std::nullopt);
        // This reply has a token but no user. That is enough here, whereas signIn rejects a reply
        // without a user, because re-authentication keeps the account that is already loaded.
        f.server.on(apiPath("auth/login"), HttpReply::data(Json::object({{"token", "tok-2"}})));
        QSignalSpy changed(&s, &Session::changed);
        support::run(s.reauthenticate(QStringLiteral("pw")));
        JSON_COMPARE(f.server.requests(apiPath("auth/login")).at(0).json()["email"],
                     Json("0241234567"));
        // The old token must not go along with the password, although the client still holds it at
        // this moment.
        QVERIFY(!f.server.requests(apiPath("auth/login")).at(0).hasHeader("Authorization"));
        QCOMPARE(s.api().token(), std::optional<QString>(QStringLiteral("tok-2")));
        QCOMPARE(storedToken(), std::string("tok-2"));
        QVERIFY(!s.expired());
        QVERIFY(changed.count() >= 1);
        // The cycle it starts carries the new token.
        QVERIFY(f.server.waitForRequests(apiPath("pos-sync/bootstrap"), 1));
        // Waiting for the request first is necessary: the cycle runs in the background, and at(0)
        // on an empty list would fail.
        QCOMPARE(f.server.requests(apiPath("pos-sync/bootstrap")).at(0).header("Authorization"),
                 std::string("Bearer tok-2"));

        // Remembering the device records the empty e-mail as the login.
        f.server.on(apiPath("remember-device"),
                    HttpReply::data(Json::object({{"device_token", "dev-5"}})));
        support::run(s.rememberThisDevice());
        QCOMPARE(f.server.requests(apiPath("remember-device")).at(0).json().dump(),
                 R"({"device_uid":")" + s.deviceUid().toStdString() + R"(","label":"Ama Mensah"})");
        // The e-mail exists but is empty, so it is recorded as "" here. In
        // rememberAndForgetTheDevice the key is missing and the phone number is recorded instead.
        QCOMPARE(remembered()->dump(),
                 R"({"token":"dev-5","name":"Ama Mensah","login":"","server":")" +
                     f.server.url().toStdString() + R"("})");
    }

    // Both ways of renewing a session share one rule: the old token is replaced after success and
    // not before.
    void failedReauthenticationKeepsTheOldToken_data() {
        QTest::addColumn<bool>("byDevice");
        QTest::newRow("password") << false;
        QTest::newRow("fingerprint") << true;
    }
    void failedReauthenticationKeepsTheOldToken() {
        QFETCH(bool, byDevice);
        // Loading with a branch gives a signed-in session holding "tok-1" in the client and in the
        // store, which the checks at the end rely on.
        f.load("w1");
        f.scriptEmptySync();
        remember(f.server.url().toStdString());
        SessionTestAccess::setStatus(true, false, true, std::nullopt);
        // Both endpoints are scripted to refuse in both rows; the row decides which one is called,
        // and the differing messages prove that it was the right one.
        f.server.on(apiPath("auth/login"), HttpReply::error(422, "Wrong password."));
        f.server.on(apiPath("auth/device-login"), HttpReply::error(401, "Device not recognised."));
        try {
            support::run(byDevice ? s.reauthenticateWithDevice()
                                  : s.reauthenticate(QStringLiteral("pw")));
            QFAIL("no error");
        } catch (const ApiError& e) {
            QCOMPARE(e.message(), byDevice ? QStringLiteral("Device not recognised.")
                                           : QStringLiteral("Wrong password."));
        }
        QCOMPARE(s.api().token(), std::optional<QString>(QStringLiteral("tok-1")));
        QCOMPARE(storedToken(), std::string("tok-1"));
        // The session has to stay marked as expired, so that the user is still asked to sign in. A
        // refused fingerprint must not remove the device record either.
        QVERIFY(s.expired());
        JSON_COMPARE(remembered()->at("token"), Json("dev-1"));
    }

    // The test runs in two stages on one session: first without a device record, then with one.
    void reauthenticateWithDevice() {
        f.load("w1");
        f.scriptEmptySync();
        // Without a record nothing is sent and the token stays.
        try {
            support::run(s.reauthenticateWithDevice());
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Fingerprint sign-in is not set up on this device."));
        }
        QCOMPARE(s.api().token(), std::optional<QString>(QStringLiteral("tok-1")));

        // With one, the server address stays as it is even when the record names another.
        remember("https://elsewhere.test");
        // Marks the session as needing renewal again, so the final check on expired() shows an
        // effect of the second call and not the state it started with.
        SessionTestAccess::setStatus(true, false, true, std::nullopt);
        f.server.on(apiPath("auth/device-login"),
                    HttpReply::data(Json::object({{"token", "tok-3"}, {"device_token", "dev-3"}})));
        support::run(s.reauthenticateWithDevice());
        // The reply could only come from the fake server, so the call ignored the address in the
        // record. deviceLogin does the opposite and switches, since there the till is signed out
        // and has no session to protect.
        QCOMPARE(s.api().server(), f.server.url());
        QCOMPARE(s.api().token(), std::optional<QString>(QStringLiteral("tok-3")));
        QCOMPARE(storedToken(), std::string("tok-3"));
        // The new device token goes into the record while its server field stays as planted, even
        // though the session talks to another address.
        JSON_COMPARE(remembered()->at("token"), Json("dev-3"));
        JSON_COMPARE(remembered()->at("server"), Json("https://elsewhere.test"));
        QVERIFY(!s.expired());
    }

    // Requests that are refused together must share one renewal, whether it succeeds or not.
    void oneRenewalForManyUnauthorised_data() {
        QTest::addColumn<bool>("renews");
        QTest::newRow("renewal gives a token") << true;
        QTest::newRow("renewal refused") << false;
    }
    void oneRenewalForManyUnauthorised() {
        QFETCH(bool, renews);
        f.load("w1");
        SessionTestAccess::setStatus(true, false, true, std::nullopt);
        // The old token is refused; the renewed one is accepted.
        f.server.on(apiPath("dashboard-today"), [](const HttpRequest& r) {
            if (r.header("Authorization") == "Bearer tok-new")
                return HttpReply::data(Json::object({{"ok", true}}));
            return HttpReply::error(401, "Unauthenticated.").after(50);
        });
        // The renewal ends well after all three refusals have arrived.
        if (renews)
            f.server.on(apiPath("auth/refresh-token"),
                        HttpReply::data(Json::object({{"token", "tok-new"}})).after(300));
        else
            f.server.on(apiPath("auth/refresh-token"),
                        HttpReply::error(401, "Unauthenticated.").after(300));
        QSignalSpy changed(&s, &Session::changed);

        const QString path = QStringLiteral("dashboard-today");
        // A post starts when it is created, so creating all three before waiting on any puts them
        // in flight together. Run one after another, the first would finish its renewal before the
        // second was sent and nothing would be shared.
        auto a = s.api().post(path);
        auto b = s.api().post(path);
        auto c = s.api().post(path);
        int succeeded = 0;
        int expired = 0;
        // The loop goes over pointers so that each task can be moved into run(), which takes it
        // over.
        for (auto* task : {&a, &b, &c}) {
            try {
                support::run(std::move(*task));
                ++succeeded;
            } catch (const ApiError& e) {
                // Other errors raise neither counter, so they make the total fall short of 3 and
                // the test fails.
                if (e.expired())
                    ++expired;
            }
        }
        // Three refusals with delay 50 all arrive while the renewal with delay 300 is still open.
        // If each started its own, this would be 3 instead of 1.
        QCOMPARE(f.server.count(apiPath("auth/refresh-token")), 1);
        if (renews) {
            QCOMPARE(succeeded, 3);
            QCOMPARE(storedToken(), std::string("tok-new"));
            QVERIFY(!s.expired());
            // Listeners hear of the new token once, not once per waiting request.
            QCOMPARE(changed.count(), 1);
        } else {
            QCOMPARE(expired, 3);
            // A refused renewal leaves the old token in the client and in the store and merely
            // marks the session as expired, so the user can re-authenticate without losing the
            // account's data.
            QCOMPARE(s.api().token(), std::optional<QString>(QStringLiteral("tok-1")));
            QCOMPARE(storedToken(), std::string("tok-1"));
            QVERIFY(s.expired());
            QCOMPARE(changed.count(), 0);
        }
    }

    void renewalThatEndsAfterSignOutIsDropped() {
        f.load("w1");
        // Shared ownership keeps the gate alive for the handler, which stays scripted on the
        // server after this function's locals are gone.
        auto gate = std::make_shared<support::Gate>();
        f.server.on(apiPath("dashboard-today"), HttpReply::error(401, "Unauthenticated."));
        f.server.on(apiPath("auth/refresh-token"), [gate](const HttpRequest&) {
            gate->wait();
            return HttpReply::data(Json::object({{"token", "tok-late"}}));
        });
        f.server.on(apiPath("auth/logout"), HttpReply::data(Json::object()));
        const QString path = QStringLiteral("dashboard-today");
        auto waiting = s.api().post(path);
        // The sign-out must begin while the renewal is in flight. Without this wait it could come
        // first, and the case would not be tested.
        QVERIFY(f.server.waitForRequests(apiPath("auth/refresh-token"), 1));
        support::run(s.signOut());
        // Lets "tok-late" reach a session that has already ended. It must be dropped, not stored
        // and not used to sign the till in again.
        gate->open();
        try {
            support::run(std::move(waiting));
            QFAIL("the request went through after sign-out");
        } catch (const ApiError& e) {
            QVERIFY(e.expired());
        }
        QVERIFY(!s.api().token());
        QVERIFY(!s.signedIn());
        QCOMPARE(storedToken(), std::string());
        // A count of 1 means the refused request was not sent a second time with the late token.
        QCOMPARE(f.server.count(apiPath("dashboard-today")), 1);
    }

    // The user has neither name nor e-mail, which exercises each fallback: the label becomes
    // "Till", the name an empty string and the login the phone number.
    void rememberAndForgetTheDevice() {
        Json user = userRecord();
        user.erase("name");
        user.erase("email");
        f.load("w1", std::nullopt, user);
        // The empty reply has no device token, so the record is saved with "token" set to null.
        f.server.on(apiPath("remember-device"), HttpReply::data(Json::object()));
        support::run(s.rememberThisDevice());
        JSON_COMPARE(f.server.requests(apiPath("remember-device")).at(0).json()["label"],
                     Json("Till"));
        // Saved even without a device token in the reply.
        QCOMPARE(remembered()->dump(),
                 R"({"token":null,"name":"","login":"0241234567","server":")" +
                     f.server.url().toStdString() + R"("})");

        // Forgetting works without the server.
        s.api().setServer(support::SyncFixture::unreachable());
        // The local record has to go even when the server cannot be told; otherwise a till without
        // a connection could not be made to forget anyone.
        support::run(s.forgetThisDevice());
        QVERIFY(!remembered());
    }

    // The record is written after the server agrees. Writing it first would leave a fingerprint
    // sign-in that the server does not know.
    void failedRememberSavesNothing() {
        f.load("w1");
        f.server.on(apiPath("remember-device"), HttpReply::error(403, "Not allowed."));
        QVERIFY_THROWS_EXCEPTION(ApiError, support::run(s.rememberThisDevice()));
        QVERIFY(!remembered());
    }

    // Rows and settings are planted in each group first, so the checks afterwards can tell what
    // was wiped from what was never there.
    void signOutOfflineWipesButKeepsWhatSurvives() {
        f.load("w1");
        remember(f.server.url().toStdString());
        db::Database& d = LocalDb::open();
        // A sale still waiting to be sent. It must survive the sign-out, as it exists nowhere but
        // in this table until it is uploaded.
        d.execute(
            "INSERT INTO outbox (uid, created_at, body, total, status) VALUES ('s1', "
            "'2026-12-16T09:00:00.000', '{}', 5, 'waiting')");
        d.execute("INSERT INTO products (xid, name) VALUES ('p1', 'Tea')");
        d.execute("INSERT INTO customers (xid, name) VALUES ('c1', 'Efua')");
        LocalDb::set(QStringLiteral("printer_host"), QStringLiteral("192.0.2.10"));
        LocalDb::set(QStringLiteral("catalog_since"), QStringLiteral("t"));
        const QString device = s.deviceUid();
        s.start();
        QVERIFY(s.timer());
        // The first cycle has to end before the address changes, or it could still write
        // downloaded data or fail midway through the sign-out.
        QTRY_VERIFY(!s.syncing());
        s.api().setServer(support::SyncFixture::unreachable());

        // A listener that writes a key when the session notifies keeps it.
        QMetaObject::Connection c = connect(&s, &Session::changed, this, [] {
            LocalDb::set(QStringLiteral("open_tickets"), QStringLiteral("[]"));
        });
        support::run(s.signOut());
        // The session outlives this test, so a connection left in place would write "open_tickets"
        // again in later tests and upset the count in deleteAccount.
        disconnect(c);

        QVERIFY(!s.signedIn());
        QVERIFY(!s.timer());
        QCOMPARE(storedToken(), std::string());
        QCOMPARE(f.count("SELECT COUNT(*) FROM outbox"), 1);
        QCOMPARE(f.count("SELECT COUNT(*) FROM products"), 0);
        QCOMPARE(f.count("SELECT COUNT(*) FROM customers"), 0);
        // Naming the keys that may stay, not those that must go, makes this check cover
        // "printer_host", "catalog_since" and any key added later.
        QCOMPARE(
            f.count(
                "SELECT COUNT(*) FROM kv WHERE k NOT IN ('device_id', 'server', 'open_tickets')"),
            0);
        QCOMPARE(LocalDb::get(QStringLiteral("device_id")), std::optional<QString>(device));
        // The address kept is the one in force at sign-out, not the one the test began with.
        QCOMPARE(LocalDb::get(QStringLiteral("server")),
                 std::optional<QString>(support::SyncFixture::unreachable()));
        QCOMPARE(LocalDb::get(QStringLiteral("open_tickets")),
                 std::optional<QString>(QStringLiteral("[]")));
        // Signing out keeps the device record, so the same person can come back by fingerprint.
        // Deleting the account removes it.
        QVERIFY(remembered());
        JSON_COMPARE(s.user(), Json::object());
        JSON_COMPARE(s.boot(), Json::object());
    }

    void deleteAccount_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("server's message")
            << QStringLiteral(R"({"message":"Account scheduled for deletion."})")
            << QStringLiteral("Account scheduled for deletion.");
        QTest::newRow("no message")
            << QStringLiteral("{}") << QStringLiteral("Your account has been deleted.");
    }
    // The returned text is the server's message when it sends one, and a built-in sentence when
    // the reply is an empty object.
    void deleteAccount() {
        QFETCH(QString, reply);
        QFETCH(QString, message);
        f.load("w1");
        remember(f.server.url().toStdString());
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status) VALUES ('s1', 't', '{}', 5, "
            "'waiting')");
        f.server.on(apiPath("delete-account"), HttpReply::data(Json::parse(reply.toStdString())));
        QSignalSpy changed(&s, &Session::changed);
        QCOMPARE(support::run(s.deleteAccount(QStringLiteral("DELETE"))), message);
        QCOMPARE(f.server.requests(apiPath("delete-account")).at(0).json().dump(),
                 std::string(R"({"confirm":"DELETE"})"));
        // The session is closed locally after the deletion, without a separate logout request.
        QCOMPARE(f.server.count(apiPath("auth/logout")), 0);
        QVERIFY(!s.signedIn());
        QVERIFY(!remembered());
        QCOMPARE(storedToken(), std::string());
        // Unsent sales stay even when the account goes, as with a sign-out; the device record and
        // the settings do not.
        QCOMPARE(f.count("SELECT COUNT(*) FROM outbox"), 1);
        QCOMPARE(f.count("SELECT COUNT(*) FROM kv WHERE k NOT IN ('device_id', 'server')"), 0);
        QCOMPARE(changed.count(), 1);
    }

    // Leaving an account, then signing in: the sign-in carries no branch of the account left.
    void aSignInAfterLeavingSendsNoOldBranch_data() {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("after a sign-out") << false;
        QTest::newRow("after an account deletion") << true;
    }
    void aSignInAfterLeavingSendsNoOldBranch() {
        QFETCH(bool, deleting);
        // Starts with branch "w1" in the client, the value that must not turn up in the next
        // login.
        f.load("w1");
        if (deleting) {
            f.server.on(apiPath("delete-account"), HttpReply::data(Json::object()));
            support::run(s.deleteAccount(QStringLiteral("DELETE")));
        } else {
            support::run(s.signOut());
        }
        QVERIFY(!s.signedIn());
        f.server.on(apiPath("auth/login"), HttpReply::data(loginReply("tok-2")));
        support::run(s.signIn(QStringLiteral("ama@kofi.test"), QStringLiteral("pw"),
                              QStringLiteral("Front desk")));
        const HttpRequest login = f.server.requests(apiPath("auth/login")).at(0);
        // Both headers come from client state, so their absence shows that leaving cleared the
        // memory and not just the database.
        QVERIFY(!login.hasHeader("X-Warehouse-Id"));
        QVERIFY(!login.hasHeader("Authorization"));
        QVERIFY(s.signedIn());
    }

    // The server has to confirm before anything is wiped. A lower-case "delete" is passed on as
    // typed and refused, and the till must come out signed in with token, branch and device record
    // intact.
    void failedDeleteAccountClearsNothing() {
        f.load("w1");
        remember(f.server.url().toStdString());
        f.server.on(apiPath("delete-account"), HttpReply::error(422, "Type DELETE to confirm."));
        try {
            support::run(s.deleteAccount(QStringLiteral("delete")));
            QFAIL("no error");
        } catch (const ApiError& e) {
            QCOMPARE(e.message(), QStringLiteral("Type DELETE to confirm."));
        }
        QVERIFY(s.signedIn());
        QVERIFY(remembered());
        QCOMPARE(storedToken(), std::string("tok-1"));
        QCOMPARE(LocalDb::get(QStringLiteral("warehouse")),
                 std::optional<QString>(QStringLiteral("w1")));
    }

    // A missing person, an empty hash and a missing hash all count as a plain mismatch. None may
    // let the switch through, and none may throw.
    void switchCashier_data() {
        QTest::addColumn<QString>("staff");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("matches");
        QTest::newRow("unknown staff")
            << QStringLiteral("nobody") << QStringLiteral("4321") << false;
        QTest::newRow("empty hash") << QStringLiteral("s-empty") << QStringLiteral("4321") << false;
        QTest::newRow("no hash") << QStringLiteral("s-none") << QStringLiteral("4321") << false;
        QTest::newRow("wrong PIN") << QStringLiteral("s-kwame") << QStringLiteral("1234") << false;
        QTest::newRow("right PIN, $2y$ hash")
            << QStringLiteral("s-kwame") << QStringLiteral("4321") << true;
    }
    void switchCashier() {
        QFETCH(QString, staff);
        QFETCH(QString, pin);
        QFETCH(bool, matches);
        Json boot = support::bootstrapFor("w1");
        // The staff list is part of the downloaded start data, so it is placed there before
        // loading. "s-none" lacks the key entirely, while "s-empty" has it with no content.
        boot["staff"] = Json::array(
            {Json::object({{"xid", "s-empty"}, {"name", "Esi"}, {"pin_hash", ""}}),
             Json::object({{"xid", "s-none"}, {"name", "Yaw"}}),
             Json::object({{"xid", "s-kwame"}, {"name", "Kwame"}, {"pin_hash", kPin4321}})});
        f.load("w1", std::nullopt, userRecord(), boot);
        QSignalSpy changed(&s, &Session::changed);
        QCOMPARE(s.switchCashier(staff, pin), matches);
        // After a failed attempt the signed-in user remains the cashier; the name does not become
        // empty or that of the person tried.
        QCOMPARE(s.cashier(), matches ? QStringLiteral("Kwame") : QStringLiteral("Ama Mensah"));
        QCOMPARE(s.cashierSwitched(), matches);
        QCOMPARE(changed.count(), matches ? 1 : 0);
        // No request at all: the PIN is checked against the local hash, so switching also works
        // without a connection.
        QCOMPARE(f.server.total(), 0);
    }

    void pinHashChecker() {
        QVERIFY(pin_hash::matches(QStringLiteral("4321"), QString::fromLatin1(kPin4321)));
        QString asA = QString::fromLatin1(kPin4321);
        // For such a PIN "$2y$" and "$2a$" name the same bcrypt computation, so swapping the
        // four-character prefix must not change the result.
        asA.replace(0, 4, QStringLiteral("$2a$"));
        QVERIFY(pin_hash::matches(QStringLiteral("4321"), asA));
        // One digit too many must fail, which rules out a comparison that stops at the expected
        // length.
        QVERIFY(!pin_hash::matches(QStringLiteral("43210"), asA));
        // Text that is no bcrypt hash throws instead of returning false, so damaged data is not
        // mistaken for a wrong PIN. The next case has a valid prefix and cost but is cut short,
        // and throws as well.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            pin_hash::matches(QStringLiteral("4321"), QStringLiteral("not-a-hash")));
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            pin_hash::matches(QStringLiteral("4321"), QStringLiteral("$2y$04$short")));
    }

    void biometricOverTheChannels() {
        // The two flags are independent: a device can offer verification while the person
        // declines, so available() is true and unlock() false.
        f.verificationAvailable = true;
        f.userConfirms = false;
        QVERIFY(support::run(Biometric::available()));
        QVERIFY(!support::run(Biometric::unlock(QStringLiteral("Sign in to Corvane"))));
        JSON_COMPARE(f.verify.calls().back().args["reason"], Json("Sign in to Corvane"));
        f.userConfirms = true;
        QVERIFY(support::run(Biometric::unlock(QStringLiteral("Sign in to Corvane"))));

        // Garbage in the store reads as no record; store failures never escape.
        f.secrets[Biometric::kRememberedKey] = "[1, 2]";
        QVERIFY(!support::run(Biometric::remembered()));
        // No handlers are registered on this messenger, so calls through it get no answer. It is
        // declared first because the two channels hold a pointer to it and must be destroyed
        // before it.
        corvane::Messenger bare;
        channels::SecureStore none(&bare);
        channels::UserVerification noPrompt(&bare);
        QVERIFY(!support::run(Biometric::remembered(none)));
        // These two calls have no check of their own: an exception escaping from either would fail
        // the test.
        support::run(Biometric::save(none, Json::object()));
        support::run(Biometric::clear(none));
        QVERIFY(!support::run(Biometric::available(noPrompt)));
        QVERIFY(!support::run(Biometric::unlock(noPrompt, QStringLiteral("x"))));
    }

    // Both tokens contain the word SECRET, so one search per place finds either of them: output
    // streams, Qt messages, the key-value table and the raw database file.
    void secretsStayInTheProtectedStore() {
        // Everything the process writes to standard output and error goes to a file meanwhile.
        QTemporaryDir out;
        const QByteArray file = QFile::encodeName(out.filePath(QStringLiteral("out.txt")));
        // Text buffered earlier has to leave before the switch, or it would end up in the capture
        // file.
        std::fflush(stdout);
        std::fflush(stderr);
        // Duplicates keep the real outputs open, so they can be put back after descriptors 1 and 2
        // have been pointed at the file.
        const int savedOut = dup(1);
        const int savedErr = dup(2);
        FILE* capture = std::fopen(file.constData(), "w");
        // Redirecting the descriptors and not just the C streams also catches code that writes to
        // 1 or 2 directly.
        dup2(fileno(capture), 1);
        dup2(fileno(capture), 2);
        QStringList messages;
        // A Qt message handler is a plain function pointer, so the lambda may not capture
        // anything; a static pointer gives it access to the local list.
        static QStringList* sink = nullptr;
        sink = &messages;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& m) { sink->append(m); });

        f.server.on(apiPath("auth/login"), HttpReply::data(loginReply("SECRET-BEARER")));
        f.server.on(apiPath("remember-device"),
                    HttpReply::data(Json::object({{"device_token", "SECRET-DEVICE"}})));
        support::run(s.signIn(QStringLiteral("ama@kofi.test"), QStringLiteral("pw"),
                              QStringLiteral("Counter PC")));
        support::run(s.rememberThisDevice());
        // Called while the capture is still on, so output from work that finishes here is
        // included.
        f.settle();

        // Everything is put back before the first check, so a failure is reported on the real
        // output and the handler does not outlive the list it writes to.
        qInstallMessageHandler(previous);
        // Flushing must precede the dup2 calls below: text still buffered would otherwise go to
        // the restored outputs and escape the search.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(savedOut);
        close(savedErr);
        std::fclose(capture);

        // First proves that both tokens were really stored. Without this, the searches that follow
        // would also succeed if nothing had been saved at all.
        QCOMPARE(storedToken(), std::string("SECRET-BEARER"));
        QVERIFY(QString::fromStdString(f.secrets[Biometric::kRememberedKey])
                    .contains(QStringLiteral("SECRET-DEVICE")));
        // The second condition catches a token saved under that key even if its value did not
        // contain the search word.
        QCOMPARE(
            LocalDb::open().count("SELECT COUNT(*) FROM kv WHERE v LIKE '%SECRET%' OR k = 'token'"),
            0);
        // Nor anywhere in the database file.
        QFile dbFile(LocalDb::open().path());
        // Reading the raw bytes covers the other tables too, beyond the one that the query looks
        // at.
        QVERIFY(dbFile.open(QIODevice::ReadOnly));
        QVERIFY(!dbFile.readAll().contains("SECRET"));
        QFile printed(QString::fromLocal8Bit(file));
        QVERIFY(printed.open(QIODevice::ReadOnly));
        QVERIFY(!printed.readAll().contains("SECRET"));
        QVERIFY(!messages.join(QLatin1Char('\n')).contains(QStringLiteral("SECRET")));
    }
};

// Supplies a main with an application object, whose event loop the timers and asynchronous calls
// need. The generated moc code is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_MAIN(TestSessionAuth)
#include "test_session_auth.moc"
