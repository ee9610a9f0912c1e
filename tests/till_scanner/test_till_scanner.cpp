// Starts build/zel_till on a virtual X display under the openbox window manager, signs in by
// typing into the sign-in page against the fake server, and then scans as a barcode scanner
// does: xdotool types a code and Enter at 5 ms a key into the focused window. Each scanned item
// must land in the open sale (read back from the open_tickets record in zel_till.db), and the
// search field must be empty and focused for the next code: a scan that found leftover text in
// the field, or no focus, would add nothing, so thirty scans in one burst that add thirty
// items show that none was lost. Then the till's F-keys and Ctrl bindings are sent the same
// way.
#include "support/build_paths.h"
#include "support/catalogue.h"
#include "support/fake_server.h"
#include "support/process.h"
#include "support/sync_fixture.h"
#include "support/xdotool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using support::apiPath;
using support::FakeServer;
using support::HttpReply;
using support::Json;
using support::key;
using support::sqlite;
using support::typeKeys;
using support::waitForWindow;
using support::waitUntilActive;
using support::xdotool;

namespace {

// Limits for a busy machine, not expectations of speed.
constexpr int kStartLimitMs = 60000;
constexpr int kStepLimitMs = 15000;
constexpr int kProducts = 31;
// A scanner's pace.
constexpr int kKeyDelayMs = 5;

// A scanner's reading of the codes (digits only): each digit and then Return, a key every
// 5 ms, all in one run of xdotool so that nothing waits between the scans.
bool scan(const std::vector<std::string>& codes) {
    QStringList args = {QStringLiteral("key"), QStringLiteral("--delay"),
                        QString::number(kKeyDelayMs)};
    for (const std::string& code : codes) {
        for (char digit : code)
            args << QString(QLatin1Char(digit));
        args << QStringLiteral("Return");
    }
    return bool(xdotool(args, kStartLimitMs));
}

std::string codeOf(int i) {
    return support::ean13(std::uint64_t(4000 + i));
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
    QProcessEnvironment m_env;
    QProcess m_windowManager;
    QString m_db;

    bool windowManagerRunning() {
        QProcess p;
        p.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        return p.waitForFinished(kStepLimitMs) &&
               QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("window id"));
    }

    void startTill(QProcess& till) {
        till.setProcessEnvironment(m_env);
        till.setProcessChannelMode(QProcess::ForwardedChannels);
        till.start(support::tillProgram(), {});
    }

    // Quantities of the active open sale by item code, as the till last saved them.
    std::map<std::string, double> activeSale() {
        std::map<std::string, double> out;
        const auto text = sqlite(m_db, QStringLiteral("SELECT v FROM kv WHERE k = 'open_tickets'"));
        if (!text || text->isEmpty())
            return out;
        try {
            const Json record = Json::parse(text->toStdString());
            const Json& ticket = record["tickets"].at(record["active"].get<size_t>());
            for (const Json& line : ticket["lines"])
                out[line["product"]["item_code"].get<std::string>()] += line["qty"].get<double>();
        } catch (const std::exception&) {
            out.clear();
        }
        return out;
    }

    double items() {
        double sum = 0;
        for (const auto& [code, qty] : activeSale())
            sum += qty;
        return sum;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_data.isValid());
        // The wrapper gave the test its own home, run-time folder and D-Bus session with the
        // Secret Service; the program keeps its database in a folder of its own here.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_data.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("ASAN_OPTIONS"), m_env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                         QStringLiteral(":detect_leaks=0"));
        m_db = QDir(m_data.filePath(QStringLiteral("data")))
                   .filePath(QStringLiteral("zel_till/zel_till.db"));

        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X display");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "no D-Bus session");
        m_windowManager.setProcessEnvironment(m_env);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(m_windowManager.waitForStarted(), "openbox did not start");
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning(), kStepLimitMs);
    }

    void cleanupTestCase() { support::stopProcess(m_windowManager); }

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
        {
            QProcess first;
            startTill(first);
            QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
            QVERIFY(waitForWindow(QStringLiteral("Corvane")));
            support::stopProcess(first);
        }
        QVERIFY(sqlite(m_db, QStringLiteral("INSERT OR REPLACE INTO kv (k, v) VALUES ('server', "
                                            "'%1')")
                                 .arg(server.url())));

        QProcess till;
        startTill(till);
        QVERIFY2(till.waitForStarted(), qPrintable(till.errorString()));
        const std::optional<QString> window = waitForWindow(QStringLiteral("Corvane"));
        QVERIFY(window);
        QVERIFY(waitUntilActive(*window));
        // Sign in as a cashier does: login, one Tab to the password, Enter.
        QVERIFY(typeKeys(QStringLiteral("0241112222"), 30));
        QVERIFY(key(QStringLiteral("Tab")));
        QVERIFY(typeKeys(QStringLiteral("pw123"), 30));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(server.waitForRequests(apiPath("auth/login"), 1, kStartLimitMs));
        // The till is up once it has saved its first open sale over the downloaded products.
        QTRY_VERIFY_WITH_TIMEOUT(
            sqlite(m_db, QStringLiteral("SELECT COUNT(*) FROM products")) ==
                    QString::number(kProducts) &&
                sqlite(m_db, QStringLiteral("SELECT COUNT(*) FROM kv WHERE k = 'open_tickets'")) ==
                    QStringLiteral("1"),
            kStartLimitMs);
        QTest::qWait(300);

        // One scan: the item is in the sale.
        QVERIFY(scan({codeOf(0)}));
        QTRY_COMPARE_WITH_TIMEOUT(items(), 1.0, kStepLimitMs);
        QCOMPARE(activeSale()[codeOf(0)], 1.0);

        // Thirty in a row, one burst at scanner speed: item 0 again, then 1 to 29.
        std::vector<std::string> burst;
        for (int i = 0; i < 30; ++i)
            burst.push_back(codeOf(i));
        QVERIFY(scan(burst));
        QTRY_COMPARE_WITH_TIMEOUT(items(), 31.0, kStepLimitMs);
        const std::map<std::string, double> sale = activeSale();
        QCOMPARE(sale.size(), size_t(30));
        QCOMPARE(sale.at(codeOf(0)), 2.0);
        for (int i = 1; i < 30; ++i)
            QCOMPARE(sale.at(codeOf(i)), 1.0);

        // And the field is still ready: one more scan lands too.
        QVERIFY(scan({codeOf(30)}));
        QTRY_COMPARE_WITH_TIMEOUT(items(), 32.0, kStepLimitMs);

        // The till's keys reach the program through the window system: F10 hides today's
        // figures (the choice is stored), Ctrl+N opens a new sale, Ctrl+Tab goes back to the
        // first, and Shift+F10 does nothing.
        QVERIFY(key(QStringLiteral("F10")));
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(m_db, QStringLiteral("SELECT json_extract(v, '$.day') "
                                                              "FROM kv WHERE k = 'till_view'")),
                                  std::optional<QString>(QStringLiteral("0")), kStepLimitMs);
        QVERIFY(key(QStringLiteral("shift+F10")));
        QVERIFY(key(QStringLiteral("ctrl+n")));
        const QString tickets = QStringLiteral(
            "SELECT json_array_length(v, '$.tickets') || ' ' || json_extract(v, '$.active') FROM "
            "kv WHERE k = 'open_tickets'");
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(m_db, tickets),
                                  std::optional<QString>(QStringLiteral("2 1")), kStepLimitMs);
        QVERIFY(key(QStringLiteral("ctrl+Tab")));
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(m_db, tickets),
                                  std::optional<QString>(QStringLiteral("2 0")), kStepLimitMs);
        QCOMPARE(sqlite(m_db, QStringLiteral("SELECT json_extract(v, '$.day') FROM kv WHERE k = "
                                             "'till_view'")),
                 std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(till.state(), QProcess::Running);
        support::stopProcess(till);
    }
};

QTEST_GUILESS_MAIN(TestTillScanner)
#include "test_till_scanner.moc"
