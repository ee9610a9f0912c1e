// The local file's one writer: a catalogue page of 100,000 products is stored in slices, and
// what the till asks for meanwhile (a sale, the open sales, a read, a sign-out) goes before
// the next slice and never fails, with every core of the machine busy. Against the fake
// server and a real database file.
#include "support/sync_fixture.h"

#include "core/store/db_reader.h"

#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using corvane::Json;
using support::apiPath;
using support::HttpReply;

namespace {

constexpr int kProducts = 100000;
// How many times the till asks while the page is stored: enough to meet many slices.
constexpr int kAsks = 60;

// A spinning thread on every core for as long as it lives.
class BusyCores {
public:
    BusyCores() {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyCores() {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

Json firstAccountsPage() {
    Json items = Json::array();
    for (int i = 0; i < kProducts; ++i)
        items.push_back(support::product("first-" + std::to_string(i)));
    return support::page("products", std::move(items));
}

Json customer(const std::string& xid) {
    return Json::object({{"xid", xid}, {"name", "Customer " + xid}, {"phone", "0241234567"}});
}

// What the test asked for while the page was stored, and what came of it. Shared with the
// watcher of the written products, which may outlive a failed test case.
struct Asked {
    QString what;
    bool stop = false;
    int slices = 0;
    int asks = 0;
    // Products stored when the first ask had been answered (a write) or read (a read).
    std::int64_t productsAtFirst = -1;
    std::vector<QString> sales;
    std::vector<QCoro::Task<void>> queued;
    std::vector<QCoro::Task<std::int64_t>> reads;
    std::optional<QCoro::Task<void>> signOut;
    // The sign-out's writes that set the tables aside, what the file held right after, and
    // what was asked while the tables set aside were removed.
    int setAsides = 0;
    std::int64_t productsAfterSetAside = -1;
    std::int64_t asideAfterSetAside = -1;
    std::vector<QCoro::Task<std::int64_t>> readsDuringWipe;
    std::vector<QCoro::Task<void>> salesDuringWipe;
    int failures = 0;
    QStringList messages;
};

std::int64_t storedProducts() {
    return LocalDb::open().count("SELECT COUNT(*) FROM products");
}

// Whether a write on the worker stored rows (a page's slice) rather than made the table anew
// (a sign-out's), told right after it, before anything else wrote.
bool stored(const std::vector<std::int64_t>& rowids) {
    if (rowids.empty())
        return false;
    Json ids = Json::array();
    for (std::int64_t id : rowids)
        ids.push_back(id);
    return LocalDb::open().count(
               "SELECT COUNT(*) FROM products WHERE rowid IN (SELECT value FROM json_each(?))",
               {ids.dump()}) > 0;
}

Json saleRecord(const QString& uid) {
    return Json::object(
        {{"offline_uid", uid.toStdString()},
         {"product_items", Json::array({Json::object({{"xid", "first-7"}, {"quantity", 1}})})}});
}

void ask(Asked& a) {
    if (++a.asks > kAsks)
        return;
    if (a.what == QLatin1String("sale")) {
        const QString uid = QStringLiteral("sale-%1").arg(a.sales.size());
        a.sales.push_back(uid);
        Json record = saleRecord(uid);
        // Runs to its end at once: the sale is stored (or failed) when this returns.
        a.queued.push_back(Session::I().queueSale(uid, record, Json::object(), 10.5));
        if (a.productsAtFirst < 0)
            a.productsAtFirst = storedProducts();
    } else if (a.what == QLatin1String("open sales")) {
        try {
            LocalDb::set(QStringLiteral("open_tickets"),
                         QStringLiteral("{\"tickets\":[],\"n\":%1}").arg(a.slices));
        } catch (const std::exception& e) {
            ++a.failures;
            a.messages << QString::fromUtf8(e.what());
        }
        if (a.productsAtFirst < 0)
            a.productsAtFirst = storedProducts();
    } else if (a.what == QLatin1String("read")) {
        a.reads.push_back(
            db::read([](db::Database& d) { return d.count("SELECT COUNT(*) FROM products"); }));
    } else if (a.what == QLatin1String("sign-out") && !a.signOut) {
        a.signOut.emplace(Session::I().signOut());
    }
}

}  // namespace

class TestOneWriter : public QObject {
    Q_OBJECT

    support::SyncFixture f;
    Session& s = Session::I();

private Q_SLOTS:
    void init() {
        f.server.clearScripts();
        f.server.clearRequests();
        f.secrets.clear();
        f.load("w1");
        f.scriptEmptySync();
    }
    void cleanup() {
        f.settle();
        db::setQuietBeforeDropsForTesting(db::kQuietBeforeDrops);
    }

    void tillBesideALargePage_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("sale") << QStringLiteral("sale");
        QTest::newRow("open sales") << QStringLiteral("open sales");
        QTest::newRow("read") << QStringLiteral("read");
        // The tables set aside go a slice at a time behind the till's writes, or (a quiet
        // file) whole.
        QTest::newRow("sign-out, slices") << QStringLiteral("sign-out");
        QTest::newRow("sign-out, whole") << QStringLiteral("sign-out, whole");
    }
    void tillBesideALargePage() {
        QFETCH(QString, what);
        if (what == QLatin1String("sign-out, whole")) {
            db::setQuietBeforeDropsForTesting(std::chrono::milliseconds(0));
            what = QStringLiteral("sign-out");
        } else if (what == QLatin1String("sign-out")) {
            db::setQuietBeforeDropsForTesting(std::chrono::milliseconds::max());
        }
        f.server.on(apiPath("pos-sync/catalog"), HttpReply::data(firstAccountsPage()));
        f.server.on(apiPath("pos-sync/customers"),
                    HttpReply::data(support::page("customers", Json::array({customer("c1")}))));
        LocalDb::set(QStringLiteral("webview_profile"), QStringLiteral("profile-of-the-first"));
        if (what == QLatin1String("sign-out")) {
            // The first account's catalogue from an earlier download, which the page
            // renews: the sign-out has it to remove too, which takes it many slices. Stored
            // once the start's own cycle has ended.
            QTRY_VERIFY_WITH_TIMEOUT(!s.syncing(), 30000);
            LocalDb::open().execute(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                "INSERT INTO products (xid, name, price, stock) SELECT 'first-' || i, "
                "'Stored item ' || i, 1 + i % 50, 20 FROM n",
                {kProducts - 1});
            LocalDb::open().execute(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                "INSERT INTO customers (xid, name, phone) SELECT 'first-c' || i, 'Customer ' || "
                "i, '024' || i FROM n",
                {kProducts / 10});
        }

        auto asked = std::make_shared<Asked>();
        asked->what = what;
        // Called on this thread after each slice, before the next is asked for: the first ask
        // comes between the first slice and the second.
        db::watchWrittenProducts([asked](const QString&, const std::vector<std::int64_t>& rowids) {
            if (asked->stop)
                return false;
            if (asked->signOut) {
                // The sign-out's write makes the tables anew; a page's would store.
                if (stored(rowids)) {
                    ++asked->slices;
                } else if (++asked->setAsides == 1) {
                    asked->productsAfterSetAside = storedProducts();
                    asked->asideAfterSetAside =
                        LocalDb::open().count("SELECT COUNT(*) FROM products_aside");
                }
                return true;
            }
            ++asked->slices;
            ask(*asked);
            return true;
        });
        // And again now and then while slices hold the file.
        QTimer again;
        again.setInterval(2);
        QObject::connect(&again, &QTimer::timeout, [asked] {
            if (asked->slices > 0 && asked->what != QLatin1String("sign-out"))
                ask(*asked);
            // While the sign-out empties the tables: a sale and a read now and then.
            if (asked->signOut && !asked->signOut->isReady() &&
                int(asked->salesDuringWipe.size()) < kAsks) {
                const QString uid = QStringLiteral("wipe-sale-%1").arg(asked->sales.size());
                asked->sales.push_back(uid);
                asked->salesDuringWipe.push_back(
                    Session::I().queueSale(uid, saleRecord(uid), Json::object(), 10.5));
                asked->readsDuringWipe.push_back(db::read(
                    [](db::Database& d) { return d.count("SELECT COUNT(*) FROM products"); }));
            }
        });
        again.start();
        {
            const BusyCores busy;
            support::run(s.sync(), 120000);
            if (asked->signOut)
                QTRY_VERIFY_WITH_TIMEOUT(asked->signOut->isReady(), 120000);
        }
        again.stop();
        asked->stop = true;

        // A sign-out after the first slice leaves the page's other slices unwritten.
        if (what == QLatin1String("sign-out"))
            QCOMPARE(asked->slices, 1);
        else
            QVERIFY2(asked->slices > 1, "the page went in one piece");
        QVERIFY2(asked->failures == 0, qPrintable(asked->messages.join(QLatin1Char('\n'))));
        if (what == QLatin1String("sale")) {
            QVERIFY(asked->sales.size() > 1);
            for (QCoro::Task<void>& t : asked->queued)
                support::run(std::move(t));
            QCOMPARE(f.count("SELECT COUNT(*) FROM outbox"), std::int64_t(asked->sales.size()));
            QCOMPARE(f.count("SELECT COUNT(DISTINCT uid) FROM outbox"),
                     std::int64_t(asked->sales.size()));
        }
        if (what == QLatin1String("read")) {
            QVERIFY(asked->reads.size() > 1);
            for (QCoro::Task<std::int64_t>& t : asked->reads) {
                const std::int64_t n = support::run(std::move(t));
                if (asked->productsAtFirst < 0)
                    asked->productsAtFirst = n;
            }
        }
        if (what == QLatin1String("sign-out")) {
            QVERIFY(asked->signOut);
            support::run(std::move(*asked->signOut));
            QVERIFY(!s.signedIn());
            // The first account's rows went aside in one write: none was left to read right
            // after it, and every read asked meanwhile saw all of them or none, never a part.
            // What the till asked while they were removed was answered there: every sale
            // stored once.
            QCOMPARE(asked->setAsides, 1);
            QCOMPARE(asked->productsAfterSetAside, std::int64_t(0));
            QCOMPARE(asked->asideAfterSetAside, std::int64_t(kProducts));
            QVERIFY(!asked->readsDuringWipe.empty());
            for (QCoro::Task<std::int64_t>& t : asked->readsDuringWipe) {
                const std::int64_t n = support::run(std::move(t));
                QVERIFY2(n == 0 || n == kProducts, qPrintable(QString::number(n)));
            }
            for (QCoro::Task<void>& t : asked->salesDuringWipe)
                support::run(std::move(t));
            QCOMPARE(f.count("SELECT COUNT(*) FROM outbox"), std::int64_t(asked->sales.size()));
            QCOMPARE(f.count("SELECT COUNT(DISTINCT uid) FROM outbox"),
                     std::int64_t(asked->sales.size()));
            QCOMPARE(f.count("SELECT COUNT(*) FROM products"), std::int64_t(0));
            QCOMPARE(f.count("SELECT COUNT(*) FROM customers"), std::int64_t(0));
            QCOMPARE(f.count("SELECT COUNT(*) FROM kv WHERE k NOT IN ('device_id', 'server')"),
                     std::int64_t(0));
            // Nothing set aside stays in the file, and the tables made anew have their
            // indexes.
            QCOMPARE(f.count("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%aside%'"),
                     std::int64_t(0));
            QCOMPARE(f.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                             "tbl_name = 'products' AND name IN ('products_code', "
                             "'products_name', 'products_category')"),
                     std::int64_t(3));
            // A second account signs in on the till and syncs: none of the first's rows.
            f.scriptEmptySync("w2");
            Json user =
                Json::object({{"xid", "u2"},
                              {"name", "Yaw Boateng"},
                              {"email", "yaw@second.test"},
                              {"warehouse", Json::object({{"xid", "w2"}, {"name", "Two"}})}});
            f.server.on(apiPath("auth/login"),
                        HttpReply::data(Json::object({{"token", "tok-2"}, {"user", user}})));
            const int customerPages = f.server.count(apiPath("pos-sync/customers"));
            support::run(s.signIn(QStringLiteral("yaw@second.test"), QStringLiteral("pw"),
                                  QStringLiteral("Till")));
            QVERIFY(s.signedIn());
            QTRY_VERIFY_WITH_TIMEOUT(
                !s.syncing() && f.server.count(apiPath("pos-sync/customers")) > customerPages,
                30000);
            QCOMPARE(f.count("SELECT COUNT(*) FROM products WHERE xid LIKE 'first-%'"),
                     std::int64_t(0));
            QCOMPARE(f.count("SELECT COUNT(*) FROM customers"), std::int64_t(0));
            QVERIFY(!LocalDb::get(QStringLiteral("webview_profile")));
        } else {
            // The first ask was answered between the page's slices, not after the page.
            QVERIFY(asked->productsAtFirst > 0);
            QVERIFY2(asked->productsAtFirst < kProducts,
                     qPrintable(QString::number(asked->productsAtFirst)));
            QCOMPARE(f.count("SELECT COUNT(*) FROM products"), std::int64_t(kProducts));
            QCOMPARE(f.count("SELECT COUNT(*) FROM customers"), std::int64_t(1));
            QCOMPARE(LocalDb::get(QStringLiteral("catalog_since")).value_or(QString()),
                     QStringLiteral("2026-12-16T10:00:00Z"));
        }
    }
};

QTEST_MAIN(TestOneWriter)
#include "test_one_writer.moc"
