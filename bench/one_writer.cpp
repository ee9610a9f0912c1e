// The local file's one writer at shop scale, through the real session, store and screens'
// code, on files of 10,000, 100,000 and 1,000,000 products (and as many sales):
//  - a catalogue page of 100,000 products stored from the fake server on loopback while the
//    UI thread writes the open sales every 2 ms: the longest any such write waited for the
//    file (goal: a frame, 16 ms), and the slices' mean time;
//  - the first start on a file that an older version left: LocalDb::open (what the window
//    waits for) and the end of the indexes made after it;
//  - today's figures from scratch (a sixtieth of the sales today, each of a different item);
//  - the sign-out's emptying of the products and customers while the UI thread writes: the
//    longest of its writes and the sign-out's time.
#include "core/session/session.h"
#include "core/store/day_figures.h"
#include "core/store/db.h"
#include "core/store/db_reader.h"
#include "core/store/paths.h"
#include "support/async.h"
#include "support/fake_server.h"
#include "support/sync_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

using corvane::Json;
using support::apiPath;
using support::HttpReply;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Fills products and outbox of a file with n rows each (a sixtieth of the sales today).
void fillShop(db::Database& d, std::int64_t n) {
    const std::string today =
        QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    db::Transaction tx(d);
    d.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO products (xid, name, item_code, product_type, category, price, stock) SELECT "
        "'p' || i, 'Shop item ' || (i * 7919 % ?), printf('%013d', 4000000000000 + i), 'single', "
        "'Aisle ' || (i % 60), 1 + i % 500, 50 FROM n",
        {n, n});
    d.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT INTO outbox (uid, created_at, body, total, status, invoice) SELECT 'sale-' || i, "
        "CASE WHEN i % 60 = 0 THEN ? || 'T09:00:00.000' ELSE strftime('%Y-%m-%dT%H:%M:%f', "
        "'2025-01-01', '+' || (i * 20) || ' seconds') END, '{\"all_payments\":[]}', 2 + i % 90, "
        "'done', 'INV-' || i FROM n",
        {n, today});
    tx.commit();
}

Json pageOf(int rows) {
    Json items = Json::array();
    for (int i = 0; i < rows; ++i) {
        Json p = support::product("page-" + std::to_string(i), 20);
        p["name"] = "Downloaded item " + std::to_string(i) + " of the new catalogue";
        items.push_back(std::move(p));
    }
    return support::page("products", std::move(items));
}

void BM_SaleWaitWhileAPageIsStored(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    support::SyncFixture f;
    f.load("w1");
    f.scriptEmptySync();
    fillShop(LocalDb::open(), n);
    f.server.on(apiPath("pos-sync/catalog"), HttpReply::data(pageOf(100000)));
    double longest = 0;
    double sliceMs = 0;
    for (auto _ : state) {
        db::resetLongestFirstWait();
        int slices = 0;
        db::watchWrittenProducts(
            [&slices, &state](const QString&, const std::vector<std::int64_t>&) {
                ++slices;
                return state.iterations() == 0;
            });
        QTimer writes;
        writes.setInterval(2);
        int written = 0;
        QObject::connect(&writes, &QTimer::timeout, [&] {
            const auto asked = Clock::now();
            LocalDb::set(QStringLiteral("open_tickets"), QString::number(++written));
            longest = std::max(longest, msSince(asked));
        });
        writes.start();
        const auto started = Clock::now();
        support::run(Session::I().sync(), 600000);
        const double storeMs = msSince(started);
        writes.stop();
        sliceMs = slices ? storeMs / slices : 0;
        state.counters["slices"] = slices;
        state.counters["ui_writes"] = written;
    }
    state.counters["longest_ui_wait_ms"] = longest;
    state.counters["longest_turn_wait_ms"] = double(db::longestFirstWaitUs()) / 1000.0;
    state.counters["mean_slice_ms"] = sliceMs;
    f.settle();
}
BENCHMARK(BM_SaleWaitWhileAPageIsStored)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The sign-out at n products and n/10 customers, with the open sales written on the UI thread
// meanwhile every so many milliseconds (the second argument; 0: none): every 2 ms, the
// tables set aside go in slices behind the till's writes; every second, they go whole in the
// quiet between two writes, and a write that comes meanwhile waits for that step. The
// longest such write and its wait for the turn, the sign-out's whole time (the tables set
// aside removed), and for comparison the same tables emptied in one transaction on the UI
// thread, which is what it waited for when the wipe was one.
void BM_UiWaitDuringTheSignOutWipe(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const int every = int(state.range(1));
    support::SyncFixture f;
    for (auto _ : state) {
        f.load("w1");
        f.scriptEmptySync();
        QTRY_VERIFY_WITH_TIMEOUT(!Session::I().syncing(), 60000);
        db::Database& d = LocalDb::open();
        const auto fill = [&d, n] {
            fillShop(d, n);
            d.execute(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                "INSERT INTO customers (xid, name, phone) SELECT 'c' || i, 'Customer ' || i, "
                "'024' || i FROM n",
                {n / 10});
        };
        fill();
        double longest = 0;
        int written = 0;
        QTimer writes;
        writes.setInterval(every);
        QObject::connect(&writes, &QTimer::timeout, [&] {
            const auto asked = Clock::now();
            LocalDb::set(QStringLiteral("open_tickets"), QString::number(++written));
            longest = std::max(longest, msSince(asked));
        });
        if (every > 0)
            writes.start();
        db::resetLongestFirstWait();
        const auto started = Clock::now();
        support::run(Session::I().signOut(), 600000);
        const double signOutMs = msSince(started);
        writes.stop();
        state.counters["longest_ui_wait_ms"] = longest;
        state.counters["longest_turn_wait_ms"] = double(db::longestFirstWaitUs()) / 1000.0;
        state.counters["sign_out_ms"] = signOutMs;
        state.counters["ui_writes"] = written;
        d.exec("DELETE FROM outbox");
        fill();
        const auto whole = Clock::now();
        LocalDb::wipe();
        state.counters["one_transaction_wipe_ms"] = msSince(whole);
        f.settle();
    }
}
BENCHMARK(BM_UiWaitDuringTheSignOutWipe)
    ->Args({10000, 2})
    ->Args({100000, 2})
    ->Args({1000000, 2})
    ->Args({100000, 1000})
    ->Args({1000000, 1000})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_FirstStartOnAnOlderFile(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        LocalDb::closeForTesting();
        QTemporaryDir folder;
        paths::setAppSupportDir(folder.path());
        {
            db::Database old(LocalDb::path());
            old.exec("CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT)");
            old.exec(
                "CREATE TABLE products (xid TEXT PRIMARY KEY, name TEXT, item_code TEXT, image_url "
                "TEXT, product_type TEXT, category TEXT, unit TEXT, unit_xid TEXT, tax TEXT, "
                "tax_rate REAL, tax_type TEXT, price REAL, wholesale_price REAL, wholesale_qty "
                "REAL, stock REAL, track_serial INTEGER, updated_at TEXT, low_alert REAL, "
                "parent_xid TEXT, expiry_date TEXT, expired_qty REAL)");
            old.exec("CREATE INDEX products_code ON products(item_code)");
            old.exec(
                "CREATE TABLE customers (xid TEXT PRIMARY KEY, name TEXT, phone TEXT, walk_in "
                "INTEGER, credit_limit REAL, due REAL)");
            old.exec(
                "CREATE TABLE outbox (uid TEXT PRIMARY KEY, created_at TEXT, body TEXT, total "
                "REAL, status TEXT, error TEXT, invoice TEXT)");
            fillShop(old, n);
            old.setUserVersion(3);
        }
        state.ResumeTiming();
        const auto started = Clock::now();
        LocalDb::open();
        const double openMs = msSince(started);
        while (db::indexingForTesting())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.counters["open_ms"] = openMs;
        state.counters["indexes_done_ms"] = msSince(started);
        state.PauseTiming();
        LocalDb::closeForTesting();
        paths::setAppSupportDir(QString());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstStartOnAnOlderFile)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_TodaysFiguresFromScratch(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    LocalDb::closeForTesting();
    QTemporaryDir folder;
    paths::setAppSupportDir(folder.path());
    db::Database& d = LocalDb::open();
    fillShop(d, n);
    // Each of today's sales sold an item of its own name.
    d.exec(
        "UPDATE outbox SET receipt = '{\"lines\":[{\"name\":\"Item ' || rowid || '\",\"qty\":1}]}' "
        "WHERE rowid % 60 = 0");
    for (auto _ : state) {
        const till::DayFigures figures = till::computeDay(d, QDate::currentDate(), Json::array());
        benchmark::DoNotOptimize(figures.count);
        state.counters["today"] = figures.count;
    }
    LocalDb::closeForTesting();
    paths::setAppSupportDir(QString());
}
BENCHMARK(BM_TodaysFiguresFromScratch)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
