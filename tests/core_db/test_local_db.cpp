// The local database on real SQLite files in a temporary folder: creation, upgrades from
// older files, the key-value operations, wipe, and the RAII layer's transactions.
#include "core/store/db.h"
#include "core/store/db_reader.h"
#include "core/store/outbox.h"
#include "core/store/paths.h"
#include "core/store/product_search.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using Json = LocalDb::Json;

namespace {

// Puts LocalDb, the receipt search, the product index and the db layer under them to work on a
// real file per test, then compares schema, rows and file sizes with what went in. Helpers write a
// file as an earlier version held it; upgrade tests close that connection before LocalDb::open()
// upgrades or refuses the file. LocalDb's connection, the support folder and the quiet time belong
// to the process, so init() and cleanup() reset them around each test. Indexing and the removal of
// old tables go on behind open(), so tests poll for their end before checking the outcome.
const std::vector<QString> kProducts = {
    "xid",          "name",       "item_code",       "image_url",     "product_type",
    "category",     "unit",       "unit_xid",        "tax",           "tax_rate",
    "tax_type",     "price",      "wholesale_price", "wholesale_qty", "stock",
    "track_serial", "updated_at", "low_alert",       "parent_xid",    "expiry_date",
    "expired_qty"};
const std::vector<QString> kKv = {"k", "v"};
const std::vector<QString> kCustomers = {"xid", "name", "phone", "walk_in", "credit_limit", "due"};
// The order counts, since columns() is compared as a list. createVersion() makes the outbox
// without receipt, and ALTER TABLE adds a column at the end, so receipt has to stand last for new
// and upgraded files to compare equal.
const std::vector<QString> kOutbox = {"uid",    "created_at", "body",    "total",
                                      "status", "error",      "invoice", "receipt"};

// The tables as a file of that version held them.
void createVersion(db::Database& d, int version) {
    d.exec("CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT)");
    d.exec(
        "CREATE TABLE products (xid TEXT PRIMARY KEY, name TEXT, item_code TEXT, image_url TEXT, "
        "product_type TEXT, category TEXT, unit TEXT, unit_xid TEXT, tax TEXT, tax_rate REAL, "
        "tax_type TEXT, price REAL, wholesale_price REAL, wholesale_qty REAL, stock REAL, "
        "track_serial INTEGER, updated_at TEXT)");
    d.exec("CREATE INDEX products_code ON products(item_code)");
    d.exec(
        "CREATE TABLE customers (xid TEXT PRIMARY KEY, name TEXT, phone TEXT, walk_in INTEGER, "
        "credit_limit REAL, due REAL)");
    d.exec(
        "CREATE TABLE outbox (uid TEXT PRIMARY KEY, created_at TEXT, body TEXT, total REAL, "
        "status TEXT, error TEXT, invoice TEXT)");
    // Later columns are added with ALTER TABLE, not written into the CREATE above, so they land
    // after updated_at in the order kProducts expects. Version 1 gets none of them, version 2 only
    // low_alert, version 3 all four.
    if (version >= 2)
        d.exec("ALTER TABLE products ADD COLUMN low_alert REAL");
    if (version >= 3) {
        d.exec("ALTER TABLE products ADD COLUMN parent_xid TEXT");
        d.exec("ALTER TABLE products ADD COLUMN expiry_date TEXT");
        d.exec("ALTER TABLE products ADD COLUMN expired_qty REAL");
    }
    // One row per table lets a test see whether an upgrade or a wipe keeps data. catalog_since is
    // the key whose fate depends on the version; printer_host has to survive every upgrade.
    d.execute("INSERT INTO kv (k, v) VALUES (?, ?), (?, ?), (?, ?)",
              {"catalog_since", "2026-01-01T00:00:00Z", "printer_host", "192.168.1.50", "device_id",
               "dev-1"});
    d.execute("INSERT INTO products (xid, name, item_code, price, stock) VALUES (?, ?, ?, ?, ?)",
              {"p1", "Bread", "6001", 12.5, 7.0});
    d.execute(
        "INSERT INTO customers (xid, name, phone, walk_in, credit_limit, due) VALUES (?, ?, ?, ?, "
        "?, ?)",
        {"c1", "Ama", "0240000000", 0, 100.0, 20.25});
    // The sale is still waiting, so it must outlive both upgrade and wipe. Its total of 30.0 is
    // the text that upgradesKeepRows() later looks up in the receipt search.
    d.execute("INSERT INTO outbox (uid, created_at, body, total, status) VALUES (?, ?, ?, ?, ?)",
              {"u1", "2026-01-02T10:00:00.000", R"({"offline_uid":"u1"})", 30.0, "waiting"});
    d.setUserVersion(version);
}

// A frame of the log: a page and its header.
constexpr qint64 kFrameBytes = 4096 + 24;

// One commit of about n pages of the kv table, from the till's own connection.
void writePages(db::Database& d, int n, int first = 0) {
    db::Transaction tx(d);
    // A row fills about a page: 1900 random bytes become 3800 hex characters, too many for two
    // rows to share 4096 bytes. The keys run from first + 1 to first + n, so repeated calls need
    // ranges that don't overlap or the primary key fails. With n = 100 and first = 200 they are
    // page-201 to page-300.
    d.execute(
        "WITH RECURSIVE n(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO kv (k, v) SELECT 'page-' || i, hex(randomblob(1900)) FROM n",
        {first + 1, first + n});
    tx.commit();
}

// The frames in the log (copying them, on the test's thread).
std::int64_t framesInLog(db::Database& d) {
    // A passive checkpoint copies what it can without waiting for other connections, and its
    // result row carries the number of frames in the log. The call therefore changes the file as
    // well as measuring it: compare file sizes before using it. No row gives -1.
    const std::optional<Json> row = d.queryOne("PRAGMA wal_checkpoint(PASSIVE)");
    return row ? row->at("log").get<std::int64_t>() : -1;
}

// Lets a worker job that waits for it go, however the test ends.
struct Released {
    std::shared_ptr<std::atomic<bool>> flag;
    // A failed QVERIFY returns from the middle of the test. Without this the worker would go on
    // spinning on the flag. The job holds its own shared_ptr, so the flag outlives the test
    // function.
    ~Released() { flag->store(true); }
};

// A file of version 3 at path with rows products and rows sales (sent), made on the 1st to the
// 9th of January at the time the SQL expression timeOfSale makes of the row's number i.
void makeOlderFile(const QString& path, int rows, const char* timeOfSale) {
    db::Database old(path);
    createVersion(old, 3);
    // Multiplying by the prime 7919 scatters the names: with 20000 rows, items 1, 2 and 3 are
    // called Item 7919, Item 15838 and Item 3757. No name repeats for the row counts used here,
    // and an index on name can't simply follow the order of insertion.
    old.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO products (xid, name, item_code, category, price, stock) SELECT "
        "'x' || i, 'Item ' || (i * 7919 % ?), 'c' || i, 'Cat ' || (i % 40), 1.5, 9 FROM n",
        {rows, rows});
    // timeOfSale is pasted into the statement as SQL, because a bound value would be stored as
    // text and not evaluated for each i. It must be a constant expression from the tests. The day
    // is 1 + i % 9, so i = 75 falls on 2026-01-04.
    old.execute(std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < ?) INSERT INTO outbox (uid, created_at, body, total, "
                            "status) SELECT 's' || i, '2026-01-0' || (1 + i % 9) || ") +
                    timeOfSale + ", '{}', 2.5, 'done' FROM n",
                {rows});
}

}  // namespace

// Qt Test runs each private slot as a test, and once per row where a slot of the same name ending
// in _data supplies rows. init() and cleanup() run around every such row, so each one starts with
// an empty folder.
class TestLocalDb : public QObject {
    Q_OBJECT
    QTemporaryDir* m_dir = nullptr;

    QString file(const char* name) const { return m_dir->filePath(QString::fromLatin1(name)); }

private Q_SLOTS:
    void init() {
        m_dir = new QTemporaryDir;
        paths::setAppSupportDir(m_dir->path());
        // Drops any connection still open, so that the next open() makes its file in the new
        // folder and doesn't go on with an earlier one.
        LocalDb::closeForTesting();
    }
    void cleanup() {
        // A test may have set this wait to zero or to the maximum. Restoring it here, and not at
        // the end of that test, also covers a test that fails halfway.
        db::setQuietBeforeDropsForTesting(db::kQuietBeforeDrops);
        // The connection has to go before the folder is deleted, as its file lies inside.
        LocalDb::closeForTesting();
        paths::setAppSupportDir(QString());
        delete m_dir;
    }

    void newFileHasTheWholeSchema() {
        db::Database& d = LocalDb::open();
        QCOMPARE(LocalDb::path(), file("zel_till.db"));
        QVERIFY(QFile::exists(file("zel_till.db")));
        QCOMPARE(d.userVersion(), 4);
        QCOMPARE(d.columns("kv"), kKv);
        QCOMPARE(d.columns("products"), kProducts);
        QCOMPARE(d.columns("customers"), kCustomers);
        QCOMPARE(d.columns("outbox"), kOutbox);
        QCOMPARE(d.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = "
                         "'products_code' "
                         "AND tbl_name = 'products'"),
                 std::int64_t(1));
        QCOMPARE(&LocalDb::open(), &d);  // one connection for the run
        // Beside the tables: the outbox's indexes and its receipt search.
        QCOMPARE(d.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = "
                         "'outbox' AND name IN ('outbox_created', 'outbox_waiting')"),
                 std::int64_t(2));
        QCOMPARE(d.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
                         "tbl_name = 'outbox'"),
                 std::int64_t(3));
    }

    void upgradesKeepRows_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("keepsCatalogCursor");
        // An upgrade from version 1 or 2 removes catalog_since; one from version 3 leaves it. The
        // other settings stay in all three cases.
        QTest::newRow("version 1") << 1 << false;
        QTest::newRow("version 2") << 2 << false;
        QTest::newRow("version 3") << 3 << true;
    }
    void upgradesKeepRows() {
        QFETCH(int, from);
        QFETCH(bool, keepsCatalogCursor);
        {
            // The block closes this connection before LocalDb opens the same file.
            db::Database old(file("zel_till.db"));
            createVersion(old, from);
        }
        db::Database& d = LocalDb::open();
        QCOMPARE(d.userVersion(), 4);
        QCOMPARE(d.columns("products"), kProducts);
        QCOMPARE(d.columns("outbox"), kOutbox);
        QCOMPARE(d.columns("customers"), kCustomers);
        QCOMPARE(LocalDb::get("catalog_since").has_value(), keepsCatalogCursor);
        QCOMPARE(LocalDb::get("printer_host"), std::optional<QString>("192.168.1.50"));
        const Json product = *d.queryOne("SELECT * FROM products WHERE xid = ?", {"p1"});
        QVERIFY(product["name"] == "Bread");
        QVERIFY(product["price"] == 12.5);
        // Rows stored before a column existed read as NULL in it, not as 0, whether the column
        // came with version 2, 3 or 4.
        QVERIFY(product["low_alert"].is_null());
        QVERIFY(product["expired_qty"].is_null());
        const Json customer = *d.queryOne("SELECT * FROM customers");
        QVERIFY(customer["due"] == 20.25);
        const Json sale = *d.queryOne("SELECT * FROM outbox");
        QVERIFY(sale["uid"] == "u1");
        QVERIFY(sale["status"] == "waiting");
        QVERIFY(sale["receipt"].is_null());
        // The stored sales go into the receipt search behind the start (its total's text).
        QTRY_VERIFY(!outbox::receiptSearchFilling(d));
        // The search works on pieces of three characters. The total 30.0 is the text "30.0", which
        // holds the piece "30."; the inner quotes are needed because FTS5 doesn't take a full stop
        // in a bare word.
        QCOMPARE(d.count("SELECT COUNT(*) FROM outbox_text WHERE outbox_text MATCH '\"30.\"'"),
                 std::int64_t(1));
    }

    // A file that an older version left opens with its tables brought up to date and without
    // making its indexes: those come after the start, through the write turn, while the till
    // writes (each of its writes goes first; the index is made again after it).
    void olderFileGetsItsIndexesAfterTheStart() {
        constexpr int kRows = 20000;
        makeOlderFile(file("zel_till.db"), kRows, "'T10:00:00.000'");
        db::Database& d = LocalDb::open();
        QCOMPARE(d.userVersion(), 4);
        QCOMPARE(d.columns("outbox"), kOutbox);
        // The till writes while the indexes are made; none of its writes fails.
        int written = 0;
        // Each turn makes two commits that compete with the indexing. The cap of 200 keeps the
        // outbox small if indexing is slow; the wait below then covers the rest.
        while (db::indexingForTesting() && written < 200) {
            d.execute(
                "INSERT INTO outbox (uid, created_at, body, total, status) VALUES (?, "
                "'2026-02-01T10:00:00.000', '{}', 1, 'waiting')",
                {"new" + std::to_string(++written)});
            LocalDb::set(QStringLiteral("open_tickets"), QString::number(written));
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!db::indexingForTesting(), 120000);
        QCOMPARE(d.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                         "('outbox_waiting', 'outbox_created', 'products_name', "
                         "'products_category')"),
                 std::int64_t(4));
        // The made rows, the one sale from createVersion() and the sales added in the loop.
        QCOMPARE(d.count("SELECT COUNT(*) FROM outbox"), std::int64_t(kRows + 1 + written));
        // INDEXED BY makes the statement fail if the index can't be used, so this counts through
        // the index itself. The older sales are all from January, so only those written while it
        // was being made qualify; a smaller count would mean the index had missed some.
        QCOMPARE(d.count("SELECT COUNT(*) FROM outbox INDEXED BY outbox_created WHERE "
                         "created_at >= '2026-02-01'"),
                 std::int64_t(written));
        // Indexing may end before the loop's first turn. Then nothing was written, the key is
        // absent, and both sides are empty strings.
        QCOMPARE(LocalDb::get(QStringLiteral("open_tickets")).value_or(QString()),
                 written ? QString::number(written) : QString());
        QTRY_VERIFY_WITH_TIMEOUT(!outbox::receiptSearchFilling(d), 120000);
        QCOMPARE(d.scalar("PRAGMA integrity_check").get<std::string>(), std::string("ok"));
    }

    // A till that writes more often than an index of an older file takes to make: each write
    // stops the statement, which still ends (each time it gave way it goes on longer), and
    // every write is stored.
    void olderFileGetsItsIndexesWhileTheTillWritesAllTheTime() {
        constexpr int kRows = 200000;
        constexpr int kMostWrites = 3000;
        // Here the seconds vary too: row 75 gets T10:00:15.000.
        makeOlderFile(file("zel_till.db"), kRows, "'T10:00:' || (i % 60) || '.000'");
        db::Database& d = LocalDb::open();
        int written = 0;
        while (db::indexingForTesting() && written < kMostWrites)
            LocalDb::set(QStringLiteral("open_tickets"), QString::number(++written));
        // Unlike the test before, there is no waiting after the loop: indexing has to finish while
        // writes keep coming, within 3000 of them. The message shows how many were made.
        QVERIFY2(!db::indexingForTesting(), qPrintable(QString::number(written)));
        QCOMPARE(d.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                         "('outbox_waiting', 'outbox_created', 'products_name', "
                         "'products_category')"),
                 std::int64_t(4));
        QCOMPARE(LocalDb::get(QStringLiteral("open_tickets")).value_or(QString()),
                 QString::number(written));
        QCOMPARE(d.scalar("PRAGMA integrity_check").get<std::string>(), std::string("ok"));
    }

    // Sales stored before the receipt search existed are indexed slice by slice, newest
    // first, while the till writes: sales removed, invoices arriving and new sales, on rows
    // already indexed and on rows still waiting. Afterwards the search offers every row whose
    // text matches, and its index is sound.
    void storedSalesAreIndexedWhileTheTillWrites() {
        // The test uses its own connection and calls migrate() and fillSlice() itself, so it
        // decides which writes fall between two slices.
        db::Database d(file("zel_till.db"));
        createVersion(d, 4);
        // createVersion() stops at the columns of version 3, so the column that a version-4 outbox
        // also has is added by hand.
        d.exec("ALTER TABLE outbox ADD COLUMN receipt TEXT");
        db::Transaction stored(d);
        // Starts at 2 because createVersion() stored u1; together the row ids are 1 to 1000. Row
        // 60, for example, has the total 30.0 and the name Item 10.
        for (int i = 2; i <= 1000; ++i)
            d.execute(
                "INSERT INTO outbox (uid, created_at, body, total, status, receipt) VALUES "
                "(?, '2026-01-03T10:00:00.000', '{}', ?, 'waiting', ?)",
                {"u" + std::to_string(i), 0.5 * i,
                 "{\"name\":\"Item " + std::to_string(i % 50) + "\"}"});
        stored.commit();
        LocalDb::migrate(d);
        QVERIFY(outbox::receiptSearchFilling(d));
        int slices = 0;
        int added = 0;
        do {
            // Below and above the slices done so far.
            const std::int64_t cut = 1000 - 150 * slices;
            // cut marks where the next slice begins, counting down from 1000 in steps of 150. On
            // the second turn it is 850: row 843 is still waiting to be indexed and row 853
            // already is. The first turn's upper ids, 1003 and 1020, don't exist yet, and those
            // statements simply touch fewer rows.
            d.execute("DELETE FROM outbox WHERE rowid IN (?, ?)", {cut - 7, cut + 3});
            d.execute(
                "UPDATE outbox SET invoice = 'INV-' || rowid, status = 'done' WHERE rowid "
                "IN (?, ?)",
                {cut - 20, cut + 20});
            // A new sale gets a row id above all the others, so it lies outside the slices still
            // to come and must reach the index by being inserted.
            d.execute(
                "INSERT INTO outbox (uid, created_at, body, total, status, receipt) VALUES "
                "(?, '2026-01-04T10:00:00.000', '{}', 3.25, 'waiting', '{\"name\":\"New\"}')",
                {"new" + std::to_string(++added)});
            ++slices;
        } while (outbox::fillSlice(d, 150));
        QVERIFY(!outbox::receiptSearchFilling(d));
        // 1000 rows in slices of 150 take six full slices and one of 100. The last call returns
        // false, and the loop has counted it by then.
        QCOMPARE(slices, 7);
        // The words cover a name, a piece from inside a name, an invoice that arrived during the
        // filling, a sale added during it, a total, and a word found in nearly every row.
        for (const char* word : {"Item 7", "tem 4", "INV-", "New", "3.25", "Item"}) {
            const std::string like = std::string("%") + word + "%";
            const std::vector<Json> matching = d.query(
                "SELECT rowid FROM outbox WHERE invoice LIKE ? OR receipt LIKE ? OR CAST(total AS "
                "TEXT) LIKE ? ORDER BY rowid",
                {like, like, like});
            std::string question;
            const std::string w(word);
            // Cuts the word into overlapping pieces of three and asks for all of them: "3.25"
            // becomes "3.2" AND ".25". A word shorter than three characters would leave the
            // question empty.
            for (size_t i = 0; i + 3 <= w.size(); ++i)
                question += (question.empty() ? "\"" : " AND \"") + w.substr(i, 3) + "\"";
            // The index may offer too much, since the pieces needn't stand together in the text,
            // so the LIKE conditions are applied again. What remains equals the plain scan only if
            // the index missed no row.
            const std::vector<Json> offered = d.query(
                "SELECT rowid FROM outbox WHERE rowid IN (SELECT rowid FROM outbox_text WHERE "
                "outbox_text MATCH ?) AND (invoice LIKE ? OR receipt LIKE ? OR CAST(total AS "
                "TEXT) LIKE ?) ORDER BY rowid",
                {question, like, like, like});
            // Two empty lists would also be equal, so each word must match something.
            QVERIFY(!matching.empty());
            QCOMPARE(offered, matching);
        }
        // This FTS5 command returns no rows; it fails if the index is damaged, and exec() then
        // throws. Getting past it is the check.
        d.exec("INSERT INTO outbox_text (outbox_text) VALUES ('integrity-check')");
    }

    // A later version's file is not this version's to change: left as it is, version and all.
    // Sign-out's emptying: the rows go aside in one write, so the till's product index, which
    // knew them by row id, forgets them all (a new table's row ids start again), and finds the
    // next account's rows under those ids.
    void emptyingMakesTheProductIndexForgetEveryRow() {
        db::Database& d = LocalDb::open();
        d.execute(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
            "INSERT INTO products (xid, name, item_code, price, stock) SELECT 'old' || i, "
            "'Old item ' || i, 'o' || i, 2, 5 FROM n");
        till::ProductCatalog catalog;
        // Asking once loads the index before the emptying, so there is something to forget. The
        // 3000 rows are more than one answer holds.
        QCOMPARE(catalog.products(d, {}).size(), std::size_t(till::kProductLimit));
        std::vector<db::Mirror> tables{db::Mirror::Products, db::Mirror::Customers};
        support::run(db::emptyInSlices(std::move(tables)), 60000);
        QCOMPARE(d.count("SELECT COUNT(*) FROM products"), std::int64_t(0));
        QVERIFY(catalog.products(d, {}).empty());
        // In the new table this row gets row id 1, which belonged to old1 before. An index that
        // had kept its entries would take the two for the same product.
        d.execute(
            "INSERT INTO products (xid, name, item_code, price, stock) VALUES (?, ?, ?, ?, ?)",
            {"new1", "New item", "n1", 3, 4});
        const std::vector<Json> rows = catalog.products(d, {});
        QCOMPARE(rows.size(), std::size_t(1));
        QVERIFY(rows[0]["xid"] == "new1");
        // The emptying counts as finished only once the tables set aside are gone too.
        QCOMPARE(d.count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%aside%'"),
                 std::int64_t(0));
    }

    // A sign-out that stopped right after setting its tables aside: the next start removes
    // them behind its window while the till writes, the indexes of the tables made anew
    // first, whether the till leaves the file quiet or writes all the time.
    void aStopHalfWayThroughAnEmptyingIsFinishedAtTheStart_data() {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("quiet file") << true;
        QTest::newRow("busy till") << false;
    }
    void aStopHalfWayThroughAnEmptyingIsFinishedAtTheStart() {
        QFETCH(bool, quiet);
        constexpr int kRows = 20000;
        {
            db::Database& d = LocalDb::open();
            d.execute(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                "INSERT INTO products (xid, name, item_code, category, price, stock) SELECT "
                "hex(randomblob(8)), 'Item ' || i, 'c' || i, 'Cat ' || (i % 40), 1.5, 9 FROM n",
                {kRows});
            d.execute(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                "INSERT INTO customers (xid, name) SELECT 'c' || i, 'Customer ' || i FROM n",
                {kRows / 10});
            // Rename and new table go in one transaction, so the file never lacks a products or
            // customers table. The old indexes follow the renamed tables and keep their names,
            // which the new tables can't use until those indexes are gone.
            db::Transaction tx(d);
            d.exec("ALTER TABLE products RENAME TO products_aside");
            d.exec(LocalDb::tableStatement("products"));
            d.exec("ALTER TABLE customers RENAME TO customers_aside");
            d.exec(LocalDb::tableStatement("customers"));
            tx.commit();
        }
        LocalDb::closeForTesting();
        // Zero lets the removal start at once. The maximum is a quiet time that can't be reached,
        // so in the busy case the removal has to finish without one.
        db::setQuietBeforeDropsForTesting(quiet ? std::chrono::milliseconds(0)
                                                : std::chrono::milliseconds::max());
        db::Database& d = LocalDb::open();
        QCOMPARE(d.count("SELECT COUNT(*) FROM products"), std::int64_t(0));
        int written = 0;
        while (db::asideLeft(d) && written < 5000) {
            LocalDb::set(QStringLiteral("open_tickets"), QString::number(++written));
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!db::asideLeft(d), 60000);
        QCOMPARE(LocalDb::get(QStringLiteral("open_tickets")),
                 std::optional<QString>(QString::number(written)));
        QCOMPARE(d.count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%aside%'"),
                 std::int64_t(0));
        // tbl_name matters here: an index of the same name on the table set aside would not count.
        QCOMPARE(d.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                         "tbl_name = 'products' AND name IN ('products_code', 'products_name', "
                         "'products_category')"),
                 std::int64_t(3));
        QCOMPARE(d.count("SELECT COUNT(*) FROM products"), std::int64_t(0));
        QCOMPARE(d.count("SELECT COUNT(*) FROM customers"), std::int64_t(0));
        QCOMPARE(d.scalar("PRAGMA integrity_check").get<std::string>(), std::string("ok"));
    }

    void newerFileIsLeftAsItIs() {
        {
            db::Database newer(file("zel_till.db"));
            createVersion(newer, 3);
            newer.exec("ALTER TABLE outbox ADD COLUMN receipt TEXT");
            newer.exec("ALTER TABLE outbox ADD COLUMN later_column TEXT");
            // One above the version that LocalDb::open() brings files to.
            newer.setUserVersion(5);
        }
        QFile before(file("zel_till.db"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        // The version has to be checked before anything is written. The byte comparison would show
        // a changed header, and a log file beside the database would show that a write had begun.
        QVERIFY_THROWS_EXCEPTION(db::LaterVersion, LocalDb::open());
        QVERIFY(before.open(QIODevice::ReadOnly));
        QVERIFY(before.readAll() == bytes);
        QVERIFY(!QFile::exists(file("zel_till.db-wal")));
        db::Database d;
        // Read directly and read-only, because LocalDb refuses this file.
        d.openReadOnly(file("zel_till.db"));
        QCOMPARE(d.userVersion(), 5);
        std::vector<QString> outbox = kOutbox;
        outbox.push_back("later_column");
        QCOMPARE(d.columns("outbox"), outbox);
    }

    void failedUpgradeLeavesTheOldVersion() {
        {
            db::Database odd(file("zel_till.db"));
            createVersion(odd, 2);
            // A column that the version-3 step adds is already there: the step fails.
            odd.exec("ALTER TABLE products ADD COLUMN expiry_date TEXT");
        }
        QVERIFY_THROWS_EXCEPTION(db::Error, LocalDb::open());
        LocalDb::closeForTesting();
        db::Database d(file("zel_till.db"));
        // The upgrade is all or nothing: the version, the outbox columns and catalog_since, which
        // a completed upgrade from version 2 removes, are all as before.
        QCOMPARE(d.userVersion(), 2);
        const std::vector<QString> outbox = d.columns("outbox");
        QVERIFY(std::find(outbox.begin(), outbox.end(), QString("receipt")) == outbox.end());
        QCOMPARE(d.count("SELECT COUNT(*) FROM kv WHERE k = 'catalog_since'"), std::int64_t(1));
    }

    void unopenableFileFails() {
        // A folder under the file's name can't be opened as a database, whatever rights the user
        // has.
        QVERIFY(QDir(m_dir->path()).mkdir("zel_till.db"));
        QVERIFY_THROWS_EXCEPTION(db::Error, LocalDb::open());
    }

    void fileThatIsNotADatabaseFails() {
        QFile f(file("zel_till.db"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // SQLite reads a file's header only when it first needs the content, so the error can come
        // from the first statement and not from opening. open() has to report both.
        f.write(QByteArray(4096, 'x'));
        f.close();
        QVERIFY_THROWS_EXCEPTION(db::Error, LocalDb::open());
    }

    void keyValues() {
        QCOMPARE(LocalDb::get("missing"), std::optional<QString>());
        LocalDb::set("missing", std::nullopt);  // deleting nothing is fine
        QCOMPARE(LocalDb::open().count("SELECT COUNT(*) FROM kv"), std::int64_t(0));

        LocalDb::set("printer_width", QStringLiteral("58"));
        LocalDb::set("printer_width", QStringLiteral("80"));
        QCOMPARE(LocalDb::get("printer_width"), std::optional<QString>("80"));
        // An empty text is a stored value and reads back as present, unlike a key set to nullopt,
        // whose row is removed.
        LocalDb::set("empty", QString(""));
        QCOMPARE(LocalDb::get("empty"), std::optional<QString>(""));
        LocalDb::set("printer_width", std::nullopt);
        QCOMPARE(LocalDb::get("printer_width"), std::optional<QString>());

        // Outside text stays data, never SQL.
        const QString sneaky = QStringLiteral("x'); DROP TABLE kv; --");
        LocalDb::set(sneaky, sneaky);
        QCOMPARE(LocalDb::get(sneaky), std::optional<QString>(sneaky));
    }

    void jsonValues_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        // Members must come back in stored order and 150.0 must not become 150. Anything other
        // than an object, valid JSON or not, reads as an empty object, and so does an absent key.
        QTest::newRow("object keeps member order") << R"({"z":1,"a":150.0,"m":"₵"})"
                                                   << R"({"z":1,"a":150.0,"m":"₵"})";
        QTest::newRow("list") << "[1,2]"
                              << "{}";
        QTest::newRow("not JSON") << "not json"
                                  << "{}";
        QTest::newRow("number") << "12"
                                << "{}";
    }
    void jsonValues() {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        LocalDb::set("boot", stored);
        QCOMPARE(QString::fromStdString(LocalDb::getJson("boot").dump()), read);
        QCOMPARE(QString::fromStdString(LocalDb::getJson("absent").dump()), QStringLiteral("{}"));
    }

    void setJsonRoundTrips() {
        Json user = Json::object();
        user["xid"] = "u1";
        user["name"] = "Kofi";
        user["limit"] = 150.0;
        LocalDb::setJson("user", user);
        QCOMPARE(LocalDb::get("user"),
                 std::optional<QString>(R"({"xid":"u1","name":"Kofi","limit":150.0})"));
        QVERIFY(LocalDb::getJson("user") == user);
    }

    void wipeKeepsTheOutbox() {
        {
            db::Database old(file("zel_till.db"));
            createVersion(old, 3);
        }
        // This first call opens and upgrades the file, so the wipe works on a current schema that
        // holds settings, a product, a customer and a waiting sale.
        LocalDb::set("printer_type", QStringLiteral("bluetooth"));
        LocalDb::wipe();
        db::Database& d = LocalDb::open();
        QCOMPARE(d.count("SELECT COUNT(*) FROM kv"), std::int64_t(0));
        QCOMPARE(d.count("SELECT COUNT(*) FROM products"), std::int64_t(0));
        QCOMPARE(d.count("SELECT COUNT(*) FROM customers"), std::int64_t(0));
        QCOMPARE(d.count("SELECT COUNT(*) FROM outbox"), std::int64_t(1));
    }

    void batchInsertWithOneStatement() {
        db::Database& d = LocalDb::open();
        {
            db::Transaction tx(d);
            // Prepared once and bound again for each row. The transaction makes the thousand
            // inserts one commit.
            db::Statement insert = d.prepare(
                "INSERT OR REPLACE INTO products (xid, name, price, stock, low_alert, "
                "track_serial) "
                "VALUES (?, ?, ?, ?, ?, ?)");
            for (int i = 0; i < 1000; ++i)
                insert
                    .bindAll(QStringLiteral("p%1").arg(i), QStringLiteral("Item %1").arg(i),
                             1.5 * i, std::optional<double>(),
                             i % 2 ? db::Value(3.0) : db::Value(nullptr), i % 2 == 0)
                    .exec();
            tx.commit();
        }
        QCOMPARE(d.count("SELECT COUNT(*) FROM products"), std::int64_t(1000));
        // Row 3 shows each kind of bound value: 1.5 * 3 is 4.5, the empty optional is NULL, an odd
        // i gives low_alert 3.0, and false is stored as 0.
        const Json row = *d.queryOne("SELECT * FROM products WHERE xid = ?", {"p3"});
        QVERIFY(row["price"] == 4.5);
        QVERIFY(row["stock"].is_null());
        QVERIFY(row["low_alert"] == 3.0);
        QVERIFY(row["track_serial"] == 0);
        QVERIFY(d.scalar("SELECT name FROM products WHERE xid = ?", {"p999"}) == Json("Item 999"));
    }

    // The till's commits copy nothing into the file, however long the log: the worker does,
    // after the job it runs, and the log starts again at the till's next commit.
    void tillCommitsLeaveTheLogToTheWorker() {
        db::Database& d = LocalDb::open();
        const QString dbFile = file("zel_till.db");
        const auto release = std::make_shared<std::atomic<bool>>(false);
        const Released released{release};
        // Keeps the worker busy, so it can't copy the log into the file while the sizes are
        // compared.
        QCoro::Task<void> holding = db::write([release](db::Database&) {
            while (!release->load())
                std::this_thread::yield();
        });
        const qint64 fileBefore = QFileInfo(dbFile).size();
        writePages(d, 1500);
        // The commit is still only in the log. The limit of 1400 frames for 1500 rows leaves room
        // for rows that don't fill a page exactly.
        QCOMPARE(QFileInfo(dbFile).size(), fileBefore);
        QVERIFY(QFileInfo(dbFile + QStringLiteral("-wal")).size() > 1400 * kFrameBytes);

        release->store(true);
        support::run(std::move(holding));
        // The worker copies the log after a job, so the end of the first job doesn't prove the
        // copying is done. A second, empty job can only run after it.
        support::run(db::write([](db::Database&) {}));
        QVERIFY(QFileInfo(dbFile).size() > fileBefore + 1400 * 4096);
        // SQLite starts the log again from its beginning only when a commit follows a complete
        // copy, so one small write is needed before counting frames.
        LocalDb::set(QStringLiteral("after"), QStringLiteral("1"));
        QVERIFY(framesInLog(d) < 10);
        QCOMPARE(d.count("SELECT COUNT(*) FROM kv WHERE k LIKE 'page-%'"), std::int64_t(1500));
    }

    // Only the till writes: the log never grows much past the threshold.
    void logOfATillThatAloneWritesStaysBounded() {
        db::Database& d = LocalDb::open();
        const QString log = file("zel_till.db") + QStringLiteral("-wal");
        for (int i = 0; i < 40; ++i) {
            writePages(d, 100, i * 100);
            // The checkpoint asked for has run.
            support::run(db::write([](db::Database&) {}));
            // Forty commits of about 100 pages would make some 4000 frames if the log never
            // started again, three times what is allowed here.
            QVERIFY2(QFileInfo(log).size() <= 1300 * kFrameBytes,
                     qPrintable(QString::number(QFileInfo(log).size())));
        }
        QCOMPARE(d.count("SELECT COUNT(*) FROM kv WHERE k LIKE 'page-%'"), std::int64_t(4000));
    }

    void transactionsRollBackUnlessCommitted() {
        db::Database& d = LocalDb::open();
        try {
            db::Transaction tx(d);
            d.execute("INSERT INTO kv (k, v) VALUES (?, ?)", {"a", "1"});
            {
                // Left without a commit, it undoes only its own insert: b is gone, while a is
                // still visible inside the outer transaction.
                db::Transaction inner(d);  // a savepoint inside the outer one
                d.execute("INSERT INTO kv (k, v) VALUES (?, ?)", {"b", "2"});
            }
            QCOMPARE(LocalDb::get("b"), std::optional<QString>());
            QCOMPARE(LocalDb::get("a"), std::optional<QString>("1"));
            // The exception leaves the block before commit(), so the destructor of tx rolls back
            // and a disappears as well.
            d.execute("INSERT INTO kv (k, v) VALUES (?, ?)",
                      {"a", "again"});  // fails: duplicate key
            tx.commit();
            QFAIL("no failure");
        } catch (const db::Error&) {
        }
        // The connection is shared by the whole process; a transaction left open here would take
        // in every later write.
        QVERIFY(!d.inTransaction());
        QCOMPARE(d.count("SELECT COUNT(*) FROM kv"), std::int64_t(0));
    }
};

// Creates a QCoreApplication without a display. The event processing and the QTRY waits above need
// one.
QTEST_GUILESS_MAIN(TestLocalDb)
#include "test_local_db.moc"
