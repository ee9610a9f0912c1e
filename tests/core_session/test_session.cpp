// The session's state half: load on first start and on later starts, the token's issuer, the
// move of an old token into the protected store, and the getters over the bootstrap data.
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/db_reader.h"
#include "core/store/paths.h"
#include "support/async.h"
#include "support/fake_secure_store.h"
#include "support/session_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using Json = Session::Json;

// Passes a token straight to Session::issuer, so the rows of issuer_data() can be checked one by
// one without a stored token, a database or a load.
struct SessionTestAccess {
    static std::optional<QString> issuer(const QString& token) { return Session::issuer(token); }
};

namespace {

// The encoding of a token's parts: the URL-safe alphabet with the trailing = left off. The five
// bytes of "hello" give "aGVsbG8", where plain Base64 would end in one =.
QString b64url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Joins header, claims and signature with dots. The claims are taken as raw bytes, so a row can
// also pass claims without an issuer or with one of the wrong type. The third part is only an
// encoded word, which is enough for tests that read nothing but the claims.
QString tokenWithClaims(const QByteArray& claims) {
    return b64url(R"j({"alg":"HS256","typ":"JWT"})j") + "." + b64url(claims) + "." +
           b64url("signature");
}

// The claims are built as JSON and dumped, so an issuer with characters that need escaping still
// gives a valid token.
QString tokenIssuedBy(const QString& iss) {
    Json claims = Json::object();
    claims["sub"] = "42";
    claims["iss"] = iss.toStdString();
    return tokenWithClaims(QByteArray::fromStdString(claims.dump()));
}

// The expected values of the issuer rows rest on this constant: the upper-case row passes only
// while it is the lower-case form of the same host, with https and no port or path.
const QString kDefault = QString::fromLatin1(Api::kDefaultServer);

// Kept out of the test class: moc cannot read raw strings holding brackets.
const char* const kRaw0 = R"j(["https://app.corvane.example"])j";
// One perm is a number among texts; the getter is expected to hand it back as the text "7", not to
// drop it or fail.
const char* const kRaw1 = R"j({"me":{"perms":["sales",7]}})j";
const char* const kRaw2 = R"j({"me":{"perms":["sales"]}})j";
const char* const kRaw3 = R"j({"me":{"perms":["admin"]}})j";
const char* const kRaw4 = R"j({"me":{"perms":["sales"]}})j";
// The perms are empty on purpose: when can() answers true here, it can only be because of
// is_admin.
const char* const kRaw5 = R"j({"me":{"is_admin":true,"perms":[]}})j";
const char* const kRaw6 = R"j({"features":["tables","serials"]})j";
// Differs from the feature asked for, "tables", only in its capital letter.
const char* const kRaw7 = R"j({"features":["Tables"]})j";
const char* const kRaw8 = R"j({"warehouses":[{"xid":"a","name":"A"},{"xid":"b","name":"B"}]})j";
// Compared as text with the dump of what the getter returns, so the members must stand in the same
// order as in kRaw8 and no spaces may be added.
const char* const kRaw9 = R"j([{"xid":"a","name":"A"},{"xid":"b","name":"B"}])j";
const char* const kRaw10 = R"j({"payment_modes":[{"xid":"m","name":"Cash","mode_type":"cash"}]})j";
const char* const kRaw11 = R"j([{"xid":"m","name":"Cash","mode_type":"cash"}])j";
const char* const kRaw12 = R"j({"company":[]})j";
// The outer value is a list, as it should be, but its element is a text instead of an object, so
// this checks that the elements are looked at too.
const char* const kRaw13 = R"j({"warehouses":["a"]})j";

}  // namespace

// Session and LocalDb are shared by the whole run, so each test and each data row gets a new
// folder, messenger and store from init(), and cleanup() takes them away again. A test first
// writes what an earlier start would have left in the database or the store, then calls load() and
// looks at the session.
class TestSession : public QObject {
    Q_OBJECT
    QTemporaryDir* m_dir = nullptr;
    corvane::Messenger* m_messenger = nullptr;
    // Owned here and built on *m_messenger, so it has to be deleted before the messenger.
    support::FakeSecureStore* m_store = nullptr;

    Session& session() { return Session::I(); }
    // Runs the asynchronous load to its end before returning, so a test can check the session on
    // the next line. A load that fails throws from here, which
    // loadFailsWhenTheDatabaseCannotOpen() relies on.
    void load() { support::run(session().load()); }
    // Puts the data where a finished sync would have left it and loads, so the getters see it
    // after the same trip through the database as at a real start.
    void setBoot(const Json& boot) {
        LocalDb::setJson("boot", boot);
        load();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a data-driven one, so
    // rows cannot see each other's stored values.
    void init() {
        m_dir = new QTemporaryDir;
        paths::setAppSupportDir(m_dir->path());
        // A database still open from before would keep pointing at the old folder; once closed,
        // the next open uses the folder set above.
        LocalDb::closeForTesting();
        m_messenger = new corvane::Messenger;
        m_store = new support::FakeSecureStore(*m_messenger);
        // The session outlives the tests, so its state is dropped before it is given the new
        // messenger.
        session().resetForTesting();
        session().setPlatform(m_messenger);
    }
    // Runs after a failed check as well, so everything a test may have changed half-way is put
    // back here and not at the end of the test.
    void cleanup() {
        // oldTokenLeavesNoTraceInTheFile() changes this wait; if one of its checks fails before it
        // restores the value, later tests would otherwise run with the wrong one.
        db::setQuietBeforeDropsForTesting(db::kQuietBeforeDrops);
        session().resetForTesting();
        // The session must let go of the messenger before it is deleted below, or it would keep a
        // dangling pointer until the next init().
        session().setPlatform(nullptr);
        delete m_store;
        delete m_messenger;
        // Closed while the folder still exists, because deleting the QTemporaryDir removes the
        // folder with the database in it.
        LocalDb::closeForTesting();
        paths::setAppSupportDir(QString());
        delete m_dir;
    }
    // Requests of the clients the tests left behind end once their servers are gone; every one
    // has ended before the run does, so that none is still waiting when the program exits.
    void cleanupTestCase() {
        QTRY_COMPARE_WITH_TIMEOUT(Api::exchangesRunning(), 0, 20000);
        session().releaseClientsForTesting();
        // Objects handed to deleteLater() are normally deleted by a running event loop, and none
        // runs after this point, so their deletion is carried out here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // With an empty folder and an empty store, load() has to make up a device id, keep it, and
    // leave everything else at its starting value.
    void firstStart() {
        // Set up before the load so that a signal sent during it would be counted; the first start
        // is expected to send none.
        QSignalSpy changed(&session(), &Session::changed);
        load();
        const QString id = session().deviceUid();
        // The form of a random UUID in lower case without braces: the third group starts with the
        // version 4, the fourth with 8, 9, a or b. That makes 32 digits and 4 hyphens, 36
        // characters in all.
        QVERIFY(QRegularExpression(
                    "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(id)
                    .hasMatch());
        QCOMPARE(LocalDb::get("device_id"), std::optional<QString>(id));
        QCOMPARE(session().api().server(), kDefault);
        QCOMPARE(session().api().token(), std::optional<QString>());
        QCOMPARE(session().api().warehouse(), std::optional<QString>());
        QCOMPARE(session().api().deviceId(), std::optional<QString>(id));
        QVERIFY(session().user() == Json::object());
        QVERIFY(session().boot() == Json::object());
        QCOMPARE(session().waiting(), 0);
        QCOMPARE(session().cashier(), QString());
        QVERIFY(!session().timer());
        QVERIFY(!session().signedIn());
        QVERIFY(session().online());
        QVERIFY(!session().syncing() && !session().slow() && !session().expired());
        QVERIFY(!session().lastError() && !session().lastSync());
        QCOMPARE(LocalDb::get("server"), std::optional<QString>());  // the default is not stored
        QCOMPARE(changed.count(), 0);

        // A later start keeps the device id.
        session().resetForTesting();
        // The reset has emptied the session's memory, so the same id can come back only from the
        // database.
        load();
        QCOMPARE(session().deviceUid(), id);
    }

    // Everything is restored from the database except the token, which comes from the protected
    // store.
    void laterStartRestoresTheSignedInTill() {
        LocalDb::open();
        LocalDb::set("device_id", QStringLiteral("dev-7"));
        LocalDb::set("server", QStringLiteral("https://shop.example"));
        LocalDb::set("warehouse", QStringLiteral("wh-2"));
        LocalDb::set("user",
                     QStringLiteral(R"j({"xid":"u1","name":"Esi","email":"esi@x.example"})j"));
        LocalDb::set("boot", QStringLiteral(R"j({"company":{"name":"Esi Ventures"}})j"));
        // One row of each status: waiting() counts the sale that waits and the one that failed,
        // not the one that is done, so three rows give 2.
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, status) VALUES ('a', 'waiting'), ('b', 'error'), ('c', "
            "'done')");
        m_store->setValue(QString::fromLatin1(Session::kTokenKey), QStringLiteral("tok-1"));
        load();
        QCOMPARE(session().deviceUid(), QStringLiteral("dev-7"));
        QCOMPARE(session().api().server(), QStringLiteral("https://shop.example"));
        QCOMPARE(session().api().token(), std::optional<QString>("tok-1"));
        QCOMPARE(session().api().warehouse(), std::optional<QString>("wh-2"));
        QVERIFY(session().signedIn());
        QCOMPARE(session().cashier(), QStringLiteral("Esi"));
        // The stored data has no branch, so the name is the company's.
        QCOMPARE(session().shopName(), QStringLiteral("Esi Ventures"));
        QCOMPARE(session().waiting(), 2);
    }

    // Checks the fixture other tests build on: after signedIn() the session must look like that of
    // a till that started signed in, with its database in the folder the fixture names.
    void fixtureRestoresASignedInTill() {
        support::SessionFixture fx;
        Json boot = Json::object();
        boot["company"] = Json::object({{"name", "Fixture Shop"}});
        fx.signedIn(QStringLiteral("https://fixture.example"), boot,
                    Json::object({{"name", "Abena"}}));
        QVERIFY(session().signedIn());
        QCOMPARE(session().api().server(), QStringLiteral("https://fixture.example"));
        QCOMPARE(session().shopName(), QStringLiteral("Fixture Shop"));
        QCOMPARE(session().cashier(), QStringLiteral("Abena"));
        QVERIFY(QFile::exists(QDir(fx.folder()).filePath(QStringLiteral("zel_till.db"))));
    }

    // Two ways for a stored map to be unusable: the user is valid JSON but a list, the boot data
    // does not parse at all. Neither stops the load; both read as an empty object, and the shop
    // name falls back to "Shop".
    void unreadableStoredMapsAreEmpty() {
        LocalDb::open();
        LocalDb::set("user", QStringLiteral("[1,2]"));
        LocalDb::set("boot", QStringLiteral("{not json"));
        load();
        QVERIFY(session().user() == Json::object());
        QVERIFY(session().boot() == Json::object());
        QCOMPARE(session().shopName(), QStringLiteral("Shop"));
    }

    // An issuer is accepted when it is an https address whose host is the default server's or lies
    // below it. The answer is then only the scheme and the host in lower case, so an issuer with
    // port 8443, a path and a query gives the same address as one without them.
    void issuer_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected");  // empty: none
        QTest::newRow("own host") << tokenIssuedBy(kDefault) << kDefault;
        QTest::newRow("subdomain")
            << tokenIssuedBy("https://eu.app.corvane.example") << "https://eu.app.corvane.example";
        QTest::newRow("port, path and query dropped")
            << tokenIssuedBy("https://eu.app.corvane.example:8443/api/v1?x=1")
            << "https://eu.app.corvane.example";
        QTest::newRow("upper-case host")
            << tokenIssuedBy("https://APP.Corvane.Example") << kDefault;
        // The host ends with the same letters as the default host but has no dot in front of them,
        // so comparing only the endings would wrongly accept it.
        QTest::newRow("look-alike suffix")
            << tokenIssuedBy("https://evilapp.corvane.example") << "";
        // Here the default host is the beginning of a longer name; what counts is how a host ends.
        QTest::newRow("our host inside another")
            << tokenIssuedBy("https://app.corvane.example.evil.test") << "";
        QTest::newRow("other host") << tokenIssuedBy("https://evil.test") << "";
        // Matching goes downwards only: a subdomain of the default host is accepted, the domain
        // above it is not.
        QTest::newRow("parent domain") << tokenIssuedBy("https://corvane.example") << "";
        QTest::newRow("plain http") << tokenIssuedBy("http://app.corvane.example") << "";
        QTest::newRow("no scheme") << tokenIssuedBy("app.corvane.example") << "";
        QTest::newRow("no iss") << tokenWithClaims(R"j({"sub":"42"})j") << "";
        QTest::newRow("iss not text") << tokenWithClaims(R"j({"iss":42})j") << "";
        QTest::newRow("two parts") << "abc.def"
                                   << "";
        // The first three parts are a good token, so this shows that exactly three are required,
        // not at least three.
        QTest::newRow("four parts") << tokenIssuedBy(kDefault) + ".x"
                                    << "";
        QTest::newRow("not base64") << "a.%%%.c"
                                    << "";
        QTest::newRow("base64 of text") << "a." + b64url("hello") + ".c"
                                        << "";
        QTest::newRow("base64 of a list") << "a." + b64url(kRaw0) + ".c"
                                          << "";
        // The byte 0xff never occurs in UTF-8. The rest of the claims is well formed, so the
        // refusal comes from that byte alone.
        QTest::newRow("not UTF-8")
            << "a." + b64url("{\"iss\":\"https://app.corvane.example\xff\"}") + ".c"
            << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void issuer() {
        QFETCH(QString, token);
        QFETCH(QString, expected);
        const std::optional<QString> got = SessionTestAccess::issuer(token);
        // No issuer becomes an empty text here, which lets the rows use "" for none.
        QCOMPARE(got.value_or(QString()), expected);
    }

    // A row gives the address stored before the start and the token's issuer, then the address the
    // session should use and the one the database should hold afterwards; an empty text stands for
    // nothing stored.
    void addressComesFromTheTokenOnlyWhenNoneIsStored_data() {
        QTest::addColumn<QString>("storedServer");
        QTest::addColumn<QString>("iss");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("stored");
        QTest::newRow("subdomain issuer") << ""
                                          << "https://eu.app.corvane.example"
                                          << "https://eu.app.corvane.example"
                                          << "https://eu.app.corvane.example";
        // The issuer is refused, so the default server is used, and as on a first start the
        // default is not written down.
        QTest::newRow("foreign issuer") << ""
                                        << "https://evil.test" << kDefault << "";
        QTest::newRow("stored address wins") << "https://mine.example"
                                             << "https://eu.app.corvane.example"
                                             << "https://mine.example"
                                             << "https://mine.example";
    }
    void addressComesFromTheTokenOnlyWhenNoneIsStored() {
        QFETCH(QString, storedServer);
        QFETCH(QString, iss);
        QFETCH(QString, server);
        QFETCH(QString, stored);
        LocalDb::open();
        LocalDb::set("warehouse", QStringLiteral("wh"));
        if (!storedServer.isEmpty())
            LocalDb::set("server", storedServer);
        m_store->setValue(QString::fromLatin1(Session::kTokenKey), tokenIssuedBy(iss));
        load();
        QCOMPARE(session().api().server(), server);
        // An address taken from the token is also stored, so a later start finds it there and no
        // longer needs the issuer.
        QCOMPARE(LocalDb::get("server").value_or(QString()), stored);
    }

    void oldTokenMovesToTheProtectedStore_data() {
        QTest::addColumn<QString>("inStore");
        QTest::addColumn<QString>("expected");
        QTest::newRow("store empty") << ""
                                     << "old-token";
        QTest::newRow("store already holds one") << "store-token"
                                                 << "store-token";
    }
    // A token already in the store wins over the old one in the database. In both rows the session
    // and the store end up with the same token and the database with none.
    void oldTokenMovesToTheProtectedStore() {
        QFETCH(QString, inStore);
        QFETCH(QString, expected);
        LocalDb::open();
        LocalDb::set("token", QStringLiteral("old-token"));
        if (!inStore.isEmpty())
            m_store->setValue(QString::fromLatin1(Session::kTokenKey), inStore);
        load();
        QCOMPARE(session().api().token(), std::optional<QString>(expected));
        QCOMPARE(m_store->value(QString::fromLatin1(Session::kTokenKey)),
                 std::optional<QString>(expected));
        QCOMPARE(LocalDb::get("token"), std::optional<QString>());
    }

    // The old token is erased, not only deleted: neither the database file nor its log keeps
    // its bytes, nor those of the tokens an earlier version wrote before it at each renewal.
    void oldTokenLeavesNoTraceInTheFile_data() {
        QTest::addColumn<bool>("storeHoldsOne");
        QTest::newRow("moved into the store") << false;
        QTest::newRow("store already holds one") << true;
    }
    void oldTokenLeavesNoTraceInTheFile() {
        QFETCH(bool, storeHoldsOne);
        // A sign-in's token, then a renewal's, longer than the first, so not written over it.
        const QStringList tokens = {
            QStringLiteral("eyJ0eXAi.first-7f3c9d2a41b8e6"),
            QStringLiteral("eyJ0eXAi.renewed-5be0a17c93d4f2.") + QString(60, QLatin1Char('s'))};
        // Written as SQLite's default build writes (Debian's zeroes deleted rows itself):
        // a replaced row's bytes stay in the page's free space.
        LocalDb::open().exec("PRAGMA secure_delete = OFF");
        LocalDb::set("device_id", QStringLiteral("d-1"));
        LocalDb::set("server", QStringLiteral("https://app.corvane.example"));
        LocalDb::set("token", tokens[0]);
        LocalDb::set("warehouse", QStringLiteral("w1"));
        // 92 characters against the 29 of the first token.
        LocalDb::set("token", tokens[1]);
        // As the earlier version left it: everything in the file, the log folded in.
        LocalDb::closeForTesting();
        if (storeHoldsOne)
            m_store->setValue(QString::fromLatin1(Session::kTokenKey), QStringLiteral("store-t"));
        // A till that writes all the time: the file's rebuild cannot come yet, and the start
        // does not wait for it.
        db::setQuietBeforeDropsForTesting(std::chrono::milliseconds::max());
        // With the longest possible wait set above, this returns only if the start leaves the
        // rebuild for later.
        load();
        QCOMPARE(session().api().token(),
                 std::optional<QString>(storeHoldsOne ? QStringLiteral("store-t") : tokens.last()));
        QCOMPARE(LocalDb::get("token"), std::optional<QString>());
        QCOMPARE(LocalDb::get("warehouse"), std::optional<QString>(QStringLiteral("w1")));
        // The start did not wait for the file's rebuild: it comes behind, once the till leaves
        // the file quiet, and the till writes meanwhile.
        QVERIFY(db::erasingForTesting());
        // Written while the rebuild is still due; the check further down shows that the rebuild
        // keeps it.
        LocalDb::set("open_tickets", QStringLiteral("[]"));
        // No quiet time is needed any more, so the waiting rebuild may go ahead; the next line
        // gives it up to 30 seconds.
        db::setQuietBeforeDropsForTesting(std::chrono::milliseconds(0));
        QTRY_VERIFY_WITH_TIMEOUT(!db::erasingForTesting(), 30000);
        db::setQuietBeforeDropsForTesting(db::kQuietBeforeDrops);
        QCOMPARE(LocalDb::get("open_tickets"), std::optional<QString>(QStringLiteral("[]")));

        const QString file = LocalDb::path();
        // The write-ahead log is a file of its own beside the database and can hold copies of
        // pages, so it is searched too. It may be missing once the log has been folded in, and is
        // then skipped.
        for (const QString& path : {file, file + QStringLiteral("-wal")}) {
            QFile f(path);
            if (!f.exists())
                continue;
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The raw bytes are searched because a query shows only live rows, not what lies in
            // the free space of a page.
            const QByteArray bytes = f.readAll();
            for (const QString& token : tokens)
                QVERIFY2(!bytes.contains(token.toUtf8()),
                         qPrintable(QStringLiteral("%1 holds %2").arg(path, token)));
            // The distinctive parts alone, in case a page keeps a piece of a row.
            QVERIFY2(!bytes.contains("7f3c9d2a41b8e6"), qPrintable(path));
            QVERIFY2(!bytes.contains("5be0a17c93d4f2"), qPrintable(path));
        }
    }

    // A locked protected store leaves the till signed out instead of unable to start, and an
    // old token stays where it is until the store takes it.
    void lockedProtectedStore() {
        LocalDb::open();
        LocalDb::set("token", QStringLiteral("old-token"));
        m_store->setFailing(true);
        load();
        // The store could not take the token, but the session still works with the one from the
        // database, so the till stays signed in.
        QCOMPARE(session().api().token(), std::optional<QString>("old-token"));
        QCOMPARE(LocalDb::get("token"), std::optional<QString>("old-token"));

        // Removes the old token while the store keeps failing: now there is no token anywhere to
        // read, and the load must still finish, without one.
        LocalDb::set("token", std::nullopt);
        session().resetForTesting();
        load();
        QCOMPARE(session().api().token(), std::optional<QString>());
    }

    void loadFailsWhenTheDatabaseCannotOpen() {
        // A folder with the name of the database file makes opening it fail, whatever rights the
        // test runs with.
        QVERIFY(QDir(m_dir->path()).mkdir("zel_till.db"));
        QVERIFY_THROWS_EXCEPTION(db::Error, load());
        QVERIFY(!session().loaded());
    }

    // Pins the fallbacks for a till that has never synced: Ghana's currency and dialling code,
    // empty lists, no rights, no features and no walk-in customer.
    void gettersWithoutBootstrapData() {
        load();
        QCOMPARE(session().shopName(), QStringLiteral("Shop"));
        QCOMPARE(session().symbol(), QStringLiteral("GH₵"));
        QCOMPARE(session().currencyCode(), QStringLiteral("GHS"));
        QCOMPARE(session().dial(), QStringLiteral("233"));
        QVERIFY(session().inGhana());
        QVERIFY(session().paymentModes() == Json::array());
        QVERIFY(session().branches() == Json::array());
        QCOMPARE(session().perms(), QStringList());
        QVERIFY(!session().isOwner());
        QVERIFY(!session().hasBackOffice());
        QVERIFY(!session().can(QStringLiteral("admin")));
        QVERIFY(!session().hasFeature(QStringLiteral("tables")));
        QVERIFY(!session().walkIn());
    }

    void getters_data() {
        QTest::addColumn<QString>("boot");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("shop from branch")
            << R"j({"warehouse":{"name":"Osu"},"company":{"name":"Co"}})j"
            << "shopName"
            << "Osu";
        // The branch is there but has no name, so a missing name has to lead on to the company,
        // not only a missing branch.
        QTest::newRow("shop from company")
            << R"j({"warehouse":{"xid":"w"},"company":{"name":"Co"}})j"
            << "shopName"
            << "Co";
        QTest::newRow("symbol") << R"j({"company":{"currency":{"symbol":"₦","code":"NGN"}}})j"
                                << "symbol"
                                << "₦";
        QTest::newRow("code") << R"j({"company":{"currency":{"symbol":"₦","code":"NGN"}}})j"
                              << "currencyCode"
                              << "NGN";
        QTest::newRow("currency without symbol") << R"j({"company":{"currency":{}}})j"
                                                 << "symbol"
                                                 << "GH₵";
        // The dialling code may arrive as a number or as text; either way the getter gives text.
        QTest::newRow("dial as number") << R"j({"company":{"dial":233}})j"
                                        << "dial"
                                        << "233";
        QTest::newRow("dial as text") << R"j({"company":{"dial":"234"}})j"
                                      << "dial"
                                      << "234";
        QTest::newRow("country NG") << R"j({"company":{"country":"NG"}})j"
                                    << "inGhana"
                                    << "false";
        QTest::newRow("country GH") << R"j({"company":{"country":"GH"}})j"
                                    << "inGhana"
                                    << "true";
        QTest::newRow("no country") << R"j({"company":{}})j"
                                    << "inGhana"
                                    << "true";
        QTest::newRow("admin true") << R"j({"me":{"is_admin":true}})j"
                                    << "isOwner"
                                    << "true";
        // Only the JSON value true makes an owner; the number 1 does not count.
        QTest::newRow("admin as 1") << R"j({"me":{"is_admin":1}})j"
                                    << "isOwner"
                                    << "false";
        QTest::newRow("perms as texts") << kRaw1 << "perms"
                                        << "sales,7";
        // A perm other than admin is enough for the back office, while the same list does not
        // satisfy can("admin") further down.
        QTest::newRow("perms give back office") << kRaw2 << "hasBackOffice"
                                                << "true";
        QTest::newRow("owner gives back office") << R"j({"me":{"is_admin":true}})j"
                                                 << "hasBackOffice"
                                                 << "true";
        QTest::newRow("can with admin perm") << kRaw3 << "can"
                                             << "true";
        QTest::newRow("can without") << kRaw4 << "can"
                                     << "false";
        QTest::newRow("can as owner") << kRaw5 << "can"
                                      << "true";
        QTest::newRow("feature exact") << kRaw6 << "hasFeature"
                                       << "true";
        QTest::newRow("feature case") << kRaw7 << "hasFeature"
                                      << "false";
        QTest::newRow("walk-in") << R"j({"walk_in_customer":{"xid":"c0","name":"Walk-in"}})j"
                                 << "walkIn"
                                 << R"j({"xid":"c0","name":"Walk-in"})j";
        QTest::newRow("branches") << kRaw8 << "branches" << kRaw9;
        QTest::newRow("payment modes") << kRaw10 << "paymentModes" << kRaw11;
    }
    // Calls the getter named in the row and turns its answer into text so that one comparison
    // serves them all: booleans as true or false, perms joined by commas, JSON as its dump. A name
    // missing from the chain leaves the text empty, so such a row fails.
    void getters() {
        QFETCH(QString, boot);
        QFETCH(QString, getter);
        QFETCH(QString, expected);
        setBoot(Json::parse(boot.toStdString()));
        Session& s = session();
        QString got;
        const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
        if (getter == "shopName")
            got = s.shopName();
        else if (getter == "symbol")
            got = s.symbol();
        else if (getter == "currencyCode")
            got = s.currencyCode();
        else if (getter == "dial")
            got = s.dial();
        else if (getter == "inGhana")
            got = b(s.inGhana());
        else if (getter == "isOwner")
            got = b(s.isOwner());
        else if (getter == "perms")
            got = s.perms().join(',');
        else if (getter == "hasBackOffice")
            got = b(s.hasBackOffice());
        else if (getter == "can")
            got = b(s.can(QStringLiteral("admin")));
        else if (getter == "hasFeature")
            got = b(s.hasFeature(QStringLiteral("tables")));
        else if (getter == "walkIn")
            got = QString::fromStdString(s.walkIn().value_or(Json()).dump());
        else if (getter == "branches")
            got = QString::fromStdString(s.branches().dump());
        else if (getter == "paymentModes")
            got = QString::fromStdString(s.paymentModes().dump());
        QCOMPARE(got, expected);
    }

    // A value that is missing gets a fallback, but one of the wrong type makes the getter throw;
    // these rows hold one wrong type each.
    void wrongTypesFailTheGetter_data() {
        QTest::addColumn<QString>("boot");
        QTest::addColumn<QString>("getter");
        QTest::newRow("name as number") << R"j({"warehouse":{"name":5}})j"
                                        << "shopName";
        QTest::newRow("company as list") << kRaw12 << "symbol";
        QTest::newRow("symbol as number") << R"j({"company":{"currency":{"symbol":1}}})j"
                                          << "symbol";
        QTest::newRow("features as map") << R"j({"features":{"a":1}})j"
                                         << "hasFeature";
        QTest::newRow("branch as text") << kRaw13 << "branches";
        QTest::newRow("modes as text") << R"j({"payment_modes":"cash"})j"
                                       << "paymentModes";
    }
    void wrongTypesFailTheGetter() {
        QFETCH(QString, boot);
        QFETCH(QString, getter);
        // Outside the try block on purpose: the load has to accept such data, and only the getter
        // may fail on it.
        setBoot(Json::parse(boot.toStdString()));
        Session& s = session();
        try {
            if (getter == "shopName")
                s.shopName();
            else if (getter == "symbol")
                s.symbol();
            else if (getter == "hasFeature")
                s.hasFeature(QStringLiteral("x"));
            else if (getter == "branches")
                s.branches();
            else if (getter == "paymentModes")
                s.paymentModes();
            // Reached only when the getter returned. An exception that is not a std::runtime_error
            // passes the catch below and fails the test as well.
            QFAIL("no failure");
        } catch (const std::runtime_error&) {
        }
    }
};

// Gives the tests a QCoreApplication, which the event loop under load() needs, but no window
// system, so they run without a display.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
