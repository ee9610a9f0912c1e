// Starts build/zel_till on a virtual X display under the openbox window manager, signs in by
// typing into the sign-in page against the fake server, and then scans as a barcode scanner
// does: xdotool types a code and Enter at 5 ms a key into the focused window. Each scanned item
// must land in the open sale (read back from the open_tickets record in zel_till.db), and the
// search field must be empty and focused for the next code: a scan that found leftover text in
// the field, or no focus, would add nothing, so thirty scans in one burst that add thirty
// items show that none was lost. Then the till's F-keys and Ctrl bindings are sent the same
// way.
#include "support/catalogue.h"
#include "support/desk/programs.h"
#include "support/fake_server.h"
#include "support/sync_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using support::apiPath;
using support::FakeServer;
using support::HttpReply;
using support::Json;
using support::sqlite;

namespace {

constexpr int kProducts = 31;

std::string codeOf(int i) {
    return support::ean13(std::uint64_t(4000 + i));
}

QString code(int i) {
    return QString::fromStdString(codeOf(i));
}

Json catalogue() {
    Json items = Json::array();
    for (int i = 0; i < kProducts; ++i) {
        Json p = support::product("s" + std::to_string(i), 100);
        p["name"] = "Scanned item " + std::to_string(i);
        p["item_code"] = codeOf(i);
        items.push_back(p);
    }
    return support::page("products", items);
}

}  // namespace

class TestTillScanner : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    support::Desk m_desk;
    std::unique_ptr<support::Till> m_till;

    // Quantities of the active open sale by item code, as the till last saved them.
    std::map<std::string, double> activeSale() { return m_till->sales().active(); }
    double items() { return m_till->sales().items(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_data.isValid());
        // The wrapper gave the test its own home, run-time folder and D-Bus session with the
        // Secret Service; the program keeps its database in a folder of its own here.
        QVERIFY2(m_desk.connected(), "no X display");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "no D-Bus session");
        m_till = std::make_unique<support::Till>(m_desk, m_data.filePath(QStringLiteral("data")));
        QVERIFY2(
            m_desk.startWindowManager(m_till->environment(), m_data.filePath(QStringLiteral("wm"))),
            "openbox did not start");
    }

    void cleanup() { m_desk.keepShotIfFailed(m_till->window()); }

    void cleanupTestCase() {
        m_till.reset();
        m_desk.stopWindowManager();
    }

    void scansLandInTheSaleAndNoneIsLost() {
        FakeServer server;
        Json user = Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}});
        user["warehouse"] = Json::object({{"xid", "w1"}});
        server.on(apiPath("auth/login"),
                  HttpReply::data(Json::object({{"token", "tok-1"}, {"user", user}})));
        server.on(apiPath("pos-sync/register"), HttpReply::data(Json::object()));
        server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(support::bootstrapFor("w1")));
        server.on(apiPath("pos-sync/catalog"), HttpReply::data(catalogue()));
        server.on(apiPath("pos-sync/customers"),
                  HttpReply::data(support::page("customers", Json::array())));
        server.on(apiPath("pos-sync/sales"),
                  HttpReply::data(Json::object({{"results", Json::array()}})));

        // A first start makes the database; the server address then points at the fake one.
        QVERIFY(m_till->prepare(server.url()));
        QVERIFY(m_till->start());
        const QString db = m_till->database();
        const int startMs = m_desk.timings().startMs;
        const int stepMs = m_desk.timings().stepMs;
        // Sign in as a cashier does: login, one Tab to the password, Enter.
        QVERIFY(m_desk.type(QStringLiteral("0241112222")));
        QVERIFY(m_desk.keys({QStringLiteral("Tab")}));
        QVERIFY(m_desk.type(QStringLiteral("pw123")));
        QVERIFY(m_desk.keys({QStringLiteral("Return")}));
        QVERIFY(server.waitForRequests(apiPath("auth/login"), 1, startMs));
        // The till is up once it has saved its first open sale over the downloaded products.
        QTRY_VERIFY_WITH_TIMEOUT(
            sqlite(db, QStringLiteral("SELECT COUNT(*) FROM products")) ==
                    QString::number(kProducts) &&
                sqlite(db, QStringLiteral("SELECT COUNT(*) FROM kv WHERE k = 'open_tickets'")) ==
                    QStringLiteral("1"),
            startMs);
        QVERIFY(m_desk.settle(m_till->window()));

        // One scan: the item is in the sale.
        QVERIFY(m_desk.scan({code(0)}));
        QTRY_COMPARE_WITH_TIMEOUT(items(), 1.0, stepMs);
        QCOMPARE(activeSale()[codeOf(0)], 1.0);

        // Thirty in a row, one burst at scanner speed: item 0 again, then 1 to 29.
        QStringList burst;
        for (int i = 0; i < 30; ++i)
            burst << code(i);
        QVERIFY(m_desk.scan(burst));
        QTRY_COMPARE_WITH_TIMEOUT(items(), 31.0, stepMs);
        const std::map<std::string, double> sale = activeSale();
        QCOMPARE(sale.size(), size_t(30));
        QCOMPARE(sale.at(codeOf(0)), 2.0);
        for (int i = 1; i < 30; ++i)
            QCOMPARE(sale.at(codeOf(i)), 1.0);

        // And the field is still ready: one more scan lands too.
        QVERIFY(m_desk.scan({code(30)}));
        QTRY_COMPARE_WITH_TIMEOUT(items(), 32.0, stepMs);

        // The till's keys reach the program through the window system: F10 hides today's
        // figures (the choice is stored), Ctrl+N opens a new sale, Ctrl+Tab goes back to the
        // first, and Shift+F10 does nothing.
        QVERIFY(m_desk.keys({QStringLiteral("F10")}));
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(db, QStringLiteral("SELECT json_extract(v, '$.day') "
                                                            "FROM kv WHERE k = 'till_view'")),
                                  std::optional<QString>(QStringLiteral("0")), stepMs);
        QVERIFY(m_desk.keys({QStringLiteral("shift+F10")}));
        QVERIFY(m_desk.keys({QStringLiteral("ctrl+n")}));
        const QString tickets = QStringLiteral(
            "SELECT json_array_length(v, '$.tickets') || ' ' || json_extract(v, '$.active') FROM "
            "kv WHERE k = 'open_tickets'");
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(db, tickets),
                                  std::optional<QString>(QStringLiteral("2 1")), stepMs);
        QVERIFY(m_desk.keys({QStringLiteral("ctrl+Tab")}));
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(db, tickets),
                                  std::optional<QString>(QStringLiteral("2 0")), stepMs);
        QCOMPARE(sqlite(db, QStringLiteral("SELECT json_extract(v, '$.day') FROM kv WHERE k = "
                                           "'till_view'")),
                 std::optional<QString>(QStringLiteral("0")));
        QVERIFY(m_till->running());
        m_till->stop();
    }
};

QTEST_GUILESS_MAIN(TestTillScanner)
#include "test_till_scanner.moc"
