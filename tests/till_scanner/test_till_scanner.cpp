// Starts build/zel_till on a virtual X display under the openbox window manager, signs in by
// typing into the sign-in page against the fake server, and then scans as a barcode scanner
// does: xdotool types a code and Enter at 5 ms a key into the focused window. Each scanned item
// must land in the open sale (read back from the open_tickets record in zel_till.db), and the
// search field must be empty and focused for the next code: a scan that found leftover text in
// the field, or no focus, would add nothing, so thirty scans in one burst that add thirty
// items show that none was lost. Then the till's F-keys and Ctrl bindings are sent the same
// way. Then the till is started again, signed in on the sales it left open; neither start may
// print a painter's warning (a widget drawn into a null or zero-size device).
#include "support/catalogue.h"
#include "support/desk/programs.h"
#include "support/fake_server.h"
#include "support/sync_fixture.h"

#include <QDir>
#include <QFile>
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
        // A big shop's prices: the open sales' chips carry seven-figure amounts.
        Json p = support::product("s" + std::to_string(i), 1234567.89);
        p["name"] = "Scanned item " + std::to_string(i);
        p["item_code"] = codeOf(i);
        items.push_back(p);
    }
    return items;
}

}  // namespace

class TestTillScanner : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    support::Desk m_desk;
    std::unique_ptr<support::Till> m_till;
    FakeServer m_server;
    // The till's error output, every start's, kept in a file of the test's.
    QString m_errors;

    // What the till wrote to its error output so far.
    QString tillErrors() const {
        QFile f(m_errors);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The lines of the till's error output that tell of a painter that could not draw.
    static QStringList painterWarnings(const QString& errors) {
        QStringList out;
        for (const QString& line : errors.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("QPainter")))
                out.append(line);
        return out;
    }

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
        m_errors = m_data.filePath(QStringLiteral("till-errors.txt"));
        m_till->keepErrorsIn(m_errors);
        QVERIFY2(
            m_desk.startWindowManager(m_till->environment(), m_data.filePath(QStringLiteral("wm"))),
            "openbox did not start");

        support::scriptCashierShop(m_server, catalogue());
    }

    void cleanup() { m_desk.keepShotIfFailed(m_till->window()); }

    void cleanupTestCase() {
        m_till.reset();
        m_desk.stopWindowManager();
        // Passed on to the test's own error output, so that nothing the till reported (a
        // sanitizer's finding among it) is lost.
        fputs(qPrintable(tillErrors()), stderr);
    }

    void scansLandInTheSaleAndNoneIsLost() {
        FakeServer& server = m_server;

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

    // A start signed in on the open sales of the last one: the till shows them, follows its
    // first sync to the end, and nothing it drew on the way failed to paint.
    void signedInStartPaintsWithoutWarnings() {
        const QString db = m_till->database();
        QCOMPARE(m_till->sales().count(), 2);
        const int before = m_server.count(apiPath("pos-sync/customers"));
        QVERIFY(m_till->start());
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.count(apiPath("pos-sync/customers")) > before || !m_till->running(),
            m_desk.timings().startMs);
        QVERIFY(m_till->running());
        QVERIFY(m_desk.settle(m_till->window()));
        // The empty sale's first item gives its chip an amount and a close button: the chip
        // grows in a bar that already overflows.
        QVERIFY(m_desk.keys({QStringLiteral("ctrl+Tab")}));
        QTRY_COMPARE_WITH_TIMEOUT(items(), 0.0, m_desk.timings().stepMs);
        QVERIFY(m_desk.scan({code(1)}));
        QTRY_COMPARE_WITH_TIMEOUT(items(), 1.0, m_desk.timings().stepMs);
        QVERIFY(m_desk.settle(m_till->window()));
        QVERIFY(m_till->running());
        m_till->stop();
        const QStringList warnings = painterWarnings(tillErrors());
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.mid(0, 5).join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestTillScanner)
#include "test_till_scanner.moc"
