// What the statements of the sales history and of today's figures do over an outbox of
// 1,000,000 sales, asked of SQLite itself (EXPLAIN QUERY PLAN) on a real file: each goes
// through an index (the date order, the rows not uploaded, the receipt search), none reads
// the whole table, and only the search with few candidates and today's figures (the day's
// rows, into the order they were written) sort.
#include "core/store/day_figures.h"
#include "core/store/db.h"
#include "core/store/db_reader.h"
#include "core/store/outbox.h"
#include "core/store/paths.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kRows = 1'000'000;

// Every step of the plan, one per line.
QStringList planOf(db::Database& d, const std::string& sql, const std::vector<db::Value>& args) {
    QStringList steps;
    for (const auto& row : d.query("EXPLAIN QUERY PLAN " + sql, args))
        steps << QString::fromStdString(row["detail"].get<std::string>());
    return steps;
}

bool readsWholeOutbox(const QStringList& plan) {
    // "SCAN outbox" alone walks the table; "SCAN outbox USING INDEX ..." walks an index in
    // order and stops at the limit.
    return plan.contains(QStringLiteral("SCAN outbox"));
}

}  // namespace

class OutboxPlansTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    // A file of the schema version, filled before the till opens it: the indexes and the
    // receipt search are made when it opens, and the search filled on the worker after.
    void initTestCase() {
        paths::setAppSupportDir(m_dir.path());
        LocalDb::closeForTesting();
        {
            db::Database raw(LocalDb::path());
            raw.exec("CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT)");
            raw.exec(
                "CREATE TABLE products (xid TEXT PRIMARY KEY, name TEXT, item_code TEXT, "
                "image_url TEXT, product_type TEXT, category TEXT, unit TEXT, unit_xid TEXT, "
                "tax TEXT, tax_rate REAL, tax_type TEXT, price REAL, wholesale_price REAL, "
                "wholesale_qty REAL, stock REAL, track_serial INTEGER, updated_at TEXT, "
                "low_alert REAL, parent_xid TEXT, expiry_date TEXT, expired_qty REAL)");
            raw.exec("CREATE INDEX products_code ON products(item_code)");
            raw.exec(
                "CREATE TABLE customers (xid TEXT PRIMARY KEY, name TEXT, phone TEXT, "
                "walk_in INTEGER, credit_limit REAL, due REAL)");
            raw.exec(
                "CREATE TABLE outbox (uid TEXT PRIMARY KEY, created_at TEXT, body TEXT, total "
                "REAL, status TEXT, error TEXT, invoice TEXT, receipt TEXT)");
            raw.setUserVersion(4);
            // 500 sales a day, newest today; one in twenty failed.
            raw.execute(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                "INSERT INTO outbox SELECT 'u' || i, "
                "strftime('%Y-%m-%dT%H:%M:%f', '2026-12-16 23:59:59', "
                "'-' || (i * 172.8) || ' seconds'), '{}', i % 97 + 0.5, "
                "CASE WHEN i % 20 = 7 THEN 'error' ELSE 'done' END, NULL, 'INV-' || i, "
                "'{\"lines\":[{\"name\":\"Item ' || (i % 1000) || '\",\"qty\":1}],\"ref\":\"R' "
                "|| i || '\"}' FROM n",
                {kRows});
        }
        // The stored sales go into the receipt search behind the start.
        db::Database& d = LocalDb::open();
        QVERIFY(outbox::receiptSearchFilling(d));
        QTRY_VERIFY_WITH_TIMEOUT(!outbox::receiptSearchFilling(d), 240000);
    }
    void cleanupTestCase() { LocalDb::closeForTesting(); }

    void history_data() {
        QTest::addColumn<QString>("since");
        QTest::addColumn<bool>("notUploaded");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("through");  // a step the plan must have
        QTest::addColumn<bool>("sorts");
        const QString byDate = QStringLiteral("USING INDEX outbox_created");
        const QString waiting = QStringLiteral("USING INDEX outbox_waiting");
        const QString byRowid = QStringLiteral("USING INTEGER PRIMARY KEY (rowid=?)");
        QTest::newRow("today") << "2026-12-16" << false << "" << byDate << false;
        QTest::newRow("all") << "" << false << "" << byDate << false;
        QTest::newRow("week, not uploaded") << "2026-12-10" << true << "" << waiting << false;
        QTest::newRow("all, not uploaded") << "" << true << "" << waiting << false;
        // One receipt: its candidates are read by rowid and sorted.
        QTest::newRow("one receipt") << "" << false << "R123456" << byRowid << true;
        QTest::newRow("one receipt today") << "2026-12-16" << false << "R123456" << byRowid << true;
        // On one receipt in a hundred: the date order, reading candidates only.
        QTest::newRow("some receipts") << "" << false << "Item 42" << byDate << false;
        // On every receipt, or too short for the search: the date order until 300 match.
        QTest::newRow("every receipt") << "" << false << "Item" << byDate << false;
        QTest::newRow("short") << "" << false << "42" << byDate << false;
        QTest::newRow("wildcards only") << "" << true << "%_" << waiting << false;
    }
    void history() {
        QFETCH(QString, since);
        QFETCH(bool, notUploaded);
        QFETCH(QString, search);
        QFETCH(QString, through);
        QFETCH(bool, sorts);
        outbox::HistoryQuery query;
        if (!since.isEmpty())
            query.since = since;
        query.notUploaded = notUploaded;
        query.search = search;
        db::Database& d = LocalDb::open();
        const outbox::HistoryStatement st = outbox::historyStatement(d, query);
        const QStringList plan = planOf(d, st.sql, st.args);
        QVERIFY2(!readsWholeOutbox(plan), qPrintable(plan.join(QLatin1Char('\n'))));
        QVERIFY2(plan.filter(through).size() == 1, qPrintable(plan.join(QLatin1Char('\n'))));
        QCOMPARE(!plan.filter(QStringLiteral("TEMP B-TREE")).isEmpty(), sorts);
        QCOMPARE(!plan.filter(QStringLiteral("outbox_text VIRTUAL TABLE")).isEmpty(),
                 search == QLatin1String("R123456") || search == QLatin1String("Item 42"));
    }

    // Today's figures read the day's rows through the date index, and check the rows summed
    // so far from the index alone.
    void todaysFigures() {
        db::Database& d = LocalDb::open();
        // The day's rows only, put in the order they were written.
        const QStringList rows = planOf(d, till::kDayRowsSql, {"2026-12-16", 0});
        QCOMPARE(rows, (QStringList{"SEARCH outbox USING INDEX outbox_created (created_at>?)",
                                    "USE TEMP B-TREE FOR ORDER BY"}));
        const QStringList still = planOf(d, till::kDayStillSql, {"2026-12-16", 999999});
        QCOMPARE(still,
                 QStringList{"SEARCH outbox USING COVERING INDEX outbox_created (created_at>?)"});
        QCOMPARE(planOf(d, till::kDayLastSql, {999999}),
                 QStringList{"SEARCH outbox USING INTEGER PRIMARY KEY (rowid=?)"});
        // And they count what a full read counts: the day's 500 sales.
        const till::DayFigures f =
            till::computeDay(d, QDate(2026, 12, 16), nlohmann::ordered_json::array());
        QCOMPARE(f.count, 500);
    }
};

QTEST_GUILESS_MAIN(OutboxPlansTest)
#include "test_outbox_plans.moc"
