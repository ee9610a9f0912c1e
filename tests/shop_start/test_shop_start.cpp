// Starts build/zel_till signed in on a shop-sized file that the test makes: 100,000 products
// and 100,000 sales (a thousand of them today). The file is first left as an older version
// left it (no receipt column, none of the newer indexes, no receipt search), then the program
// migrates it; each start must show its window and keep running through its first sync until
// it is closed, under openbox on a virtual X display and with QT_QPA_PLATFORM=offscreen.
// The starts find no open sales stored, as on a file signed in elsewhere or restored from a
// copy: the till's bars then get their first sales only from the first product answer, and
// the window is laid out before or after it, as the threads happen to run. Several starts
// each way cover both orders.
#include "support/desk/programs.h"
#include "support/fake_server.h"
#include "support/sync_fixture.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using support::apiPath;
using support::FakeServer;
using support::HttpReply;
using support::Json;
using support::sqlite;

namespace {

// A start on a shop's file on a busy machine takes longer than the desk's usual start.
constexpr support::DeskTimings kTimings{90000, 15000, 30000};
constexpr int kStartLimitMs = kTimings.startMs;
constexpr int kRows = 100000;
constexpr int kStarts = 6;
constexpr int kOffscreenStarts = 6;

const QString kNewIndexes = QStringLiteral(
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN ('outbox_waiting', "
    "'outbox_created', 'products_name', 'products_category')");

// The shop's rows, and the file as a version-3 till left it.
QString shopAsAnOlderVersionLeftIt() {
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    return QStringLiteral(
               "BEGIN;"
               "DELETE FROM products; DELETE FROM outbox;"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
               "INSERT INTO products (xid, name, item_code, product_type, category, price, stock) "
               "SELECT 'p' || i, 'Shop item ' || (i * 7919 % %1) || ' of a long line of goods', "
               "printf('%013d', 4000000000000 + i), 'single', 'Aisle ' || (i % 60), "
               "1 + i % 500, 50 FROM n;"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
               "INSERT INTO outbox (uid, created_at, body, total, status, invoice, receipt) "
               "SELECT 'sale-' || i, CASE WHEN i > %1 - 1000 THEN '%2T09:00:00.000' ELSE "
               "strftime('%Y-%m-%dT%H:%M:%f', '2026-01-01', '+' || (i * 60) || ' seconds') END, "
               "'{\"offline_uid\":\"sale-' || i || '\",\"all_payments\":[]}', 2 + i % 90, "
               "'done', 'INV-' || i, '{\"lines\":[{\"name\":\"Shop item ' || (i % 3000) || "
               "'\",\"qty\":1}]}' FROM n;"
               "COMMIT;"
               "DROP INDEX IF EXISTS outbox_waiting; DROP INDEX IF EXISTS outbox_created;"
               "DROP INDEX IF EXISTS products_name; DROP INDEX IF EXISTS products_category;"
               "DROP TRIGGER IF EXISTS outbox_text_insert; DROP TRIGGER IF EXISTS "
               "outbox_text_delete; DROP TRIGGER IF EXISTS outbox_text_update;"
               "DROP TABLE IF EXISTS outbox_text; DROP TABLE IF EXISTS outbox_text_fill;"
               "ALTER TABLE outbox DROP COLUMN receipt;"
               "PRAGMA user_version = 3;")
        .arg(kRows)
        .arg(today);
}

}  // namespace

class TestShopStart : public QObject {
    Q_OBJECT

    QTemporaryDir m_data;
    support::Desk m_desk{kTimings};
    std::unique_ptr<support::Till> m_till;
    QString m_db;
    FakeServer m_server;

    // The start's first sync has run to its end (the customers are its last download) while
    // the program kept running.
    bool syncedOnce(int customerPagesBefore) {
        return m_till->running() &&
               m_server.count(apiPath("pos-sync/customers")) > customerPagesBefore;
    }

    // The file as a till left it that never stored its open sales.
    bool withoutOpenSales() {
        return sqlite(m_db, QStringLiteral("DELETE FROM kv WHERE k = 'open_tickets'")).has_value();
    }

    bool hasOpenSales() {
        return sqlite(m_db, QStringLiteral("SELECT COUNT(*) FROM kv WHERE k = 'open_tickets'")) ==
               QStringLiteral("1");
    }

    QString count(const char* table) {
        return sqlite(m_db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))
            .value_or(QString());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_data.isValid());
        QVERIFY2(m_desk.connected(), "no X display");
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "no D-Bus session");
        m_till = std::make_unique<support::Till>(m_desk, m_data.filePath(QStringLiteral("data")));
        m_db = m_till->database();
        QVERIFY2(
            m_desk.startWindowManager(m_till->environment(), m_data.filePath(QStringLiteral("wm"))),
            "openbox did not start");

        // Nothing new since the stored products: the shop's rows stay as the test made them.
        support::scriptCashierShop(m_server, Json::array());
        m_server.on(apiPath("auth/refresh-token"), HttpReply::data(Json::object()));
    }

    void cleanup() { m_desk.keepShotIfFailed(m_till->window()); }

    void cleanupTestCase() {
        m_till.reset();
        m_desk.stopWindowManager();
    }

    void startsSignedInOnAShopsFile() {
        // A first start makes the file; the server address then points at the fake one, and
        // a cashier signs in.
        QVERIFY(m_till->prepare(m_server.url()));
        QVERIFY(m_till->start());
        QVERIFY(m_desk.type(QStringLiteral("0241112222")));
        QVERIFY(m_desk.keys({QStringLiteral("Tab")}));
        QVERIFY(m_desk.type(QStringLiteral("pw123")));
        QVERIFY(m_desk.keys({QStringLiteral("Return")}));
        QVERIFY(m_server.waitForRequests(apiPath("auth/login"), 1, kStartLimitMs));
        QTRY_VERIFY_WITH_TIMEOUT(syncedOnce(0), kStartLimitMs);
        m_till->stop();
        QVERIFY(sqlite(m_db, shopAsAnOlderVersionLeftIt()));
        QCOMPARE(count("products"), QString::number(kRows));
        QCOMPARE(sqlite(m_db, kNewIndexes), std::optional<QString>(QStringLiteral("0")));

        // Signed in, on the older file and then on the migrated one.
        for (int start = 0; start < kStarts; ++start) {
            QVERIFY(withoutOpenSales());
            const int before = m_server.count(apiPath("pos-sync/customers"));
            QVERIFY2(m_till->start(), qPrintable(QString::number(start)));
            QTRY_VERIFY_WITH_TIMEOUT(syncedOnce(before) || !m_till->running(), kStartLimitMs);
            QVERIFY2(m_till->running(), qPrintable(QString::number(start)));
            if (start == 0) {
                // The newer indexes and the receipt search are made while the till runs.
                QTRY_VERIFY_WITH_TIMEOUT(
                    sqlite(m_db, kNewIndexes) == QStringLiteral("4") || !m_till->running(),
                    kStartLimitMs);
                QVERIFY(m_till->running());
            }
            // Still running when it is closed.
            QVERIFY(m_till->running());
            m_till->stop();
        }
        QCOMPARE(sqlite(m_db, QStringLiteral("PRAGMA user_version")),
                 std::optional<QString>(QStringLiteral("4")));
        QCOMPARE(count("products"), QString::number(kRows));
        QCOMPARE(count("outbox"), QString::number(kRows));

        // The same start without a window system.
        for (int start = 0; start < kOffscreenStarts; ++start) {
            QVERIFY(withoutOpenSales());
            const int before = m_server.count(apiPath("pos-sync/customers"));
            QVERIFY(m_till->start(QStringLiteral("offscreen")));
            QTRY_VERIFY_WITH_TIMEOUT(syncedOnce(before) || !m_till->running(), kStartLimitMs);
            QVERIFY2(m_till->running(), qPrintable(QString::number(start)));
            m_till->stop();
        }
        // The till stored its open sales again as it ran.
        QVERIFY(hasOpenSales());
    }
};

QTEST_GUILESS_MAIN(TestShopStart)
#include "test_shop_start.moc"
