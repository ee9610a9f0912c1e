// The catalogue mirror and the outbox at shop scale, against the fake server on loopback:
// a full download of 100,000 products in pages of 500 (bootstrap, 200 catalogue pages, the
// customers, the stale-product delete) and the upload of 1,000 queued sales in batches of 50.
// Peak memory is the process's maximum resident set size so far (getrusage).
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "support/async.h"
#include "support/fake_server.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

using corvane::Json;
using support::apiPath;
using support::HttpReply;
using support::HttpRequest;

namespace {

// Keep this a whole multiple of kPageSize, since the page count is an integer division: 100,000 /
// 500 = 200. With 100,100 the last 100 ids would be in the id list but on no page, and the count
// check of BM_FullCatalogue would fail.
constexpr int kProducts = 100'000;
constexpr int kPageSize = 500;
constexpr int kSales = 1'000;

// The figure is a high-water mark of the whole process, so it never falls between benchmarks and
// includes the fake server's prepared pages, which live in this process.
double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Each field follows from i alone, so every run gets the same catalogue. For i = 20: a "service"
// in cat-20 and unit-0, price 30.5, stock 20.
Json productEntry(int i) {
    Json p = Json::object();
    p["xid"] = "prod-" + std::to_string(i);
    p["name"] = "Product number " + std::to_string(i) + " 500 ml";
    // The LL constant makes the sum 64-bit, and the code keeps 13 digits for every i used here.
    p["item_code"] = std::to_string(6'000'000'000'000LL + i);
    p["image_url"] = "https://cdn.example.test/products/" + std::to_string(i) + ".jpg";
    p["product_type"] = i % 20 == 0 ? "service" : "single";
    p["x_category_id"] = "cat-" + std::to_string(i % 40);
    p["x_unit_id"] = "unit-" + std::to_string(i % 5);
    p["x_tax_id"] = "tax-1";
    p["tax_rate"] = 15;
    p["tax_type"] = "inclusive";
    p["sales_price"] = 10.5 + i % 100;
    p["wholesale_price"] = 9.0 + i % 100;
    p["wholesale_quantity"] = "12";
    p["stock"] = i % 250;
    p["track_serial"] = false;
    p["updated_at"] = "2026-12-15 18:30:00";
    p["low_stock_alert"] = 5;
    p["parent_xid"] = nullptr;
    p["expiry_date"] = nullptr;
    p["expired_qty"] = 0;
    return p;
}

// The 40 categories and 5 units match the i % 40 and i % 5 of productEntry, so each product's
// category and unit id exists here. Change both places together.
Json bootstrap() {
    Json boot = Json::object();
    boot["warehouse"] = Json::object({{"xid", "w1"}, {"name", "Main"}});
    Json categories = Json::array();
    for (int i = 0; i < 40; ++i)
        categories.push_back(Json::object(
            {{"xid", "cat-" + std::to_string(i)}, {"name", "Category " + std::to_string(i)}}));
    boot["categories"] = categories;
    Json units = Json::array();
    for (int i = 0; i < 5; ++i)
        units.push_back(Json::object(
            {{"xid", "unit-" + std::to_string(i)}, {"short_name", "u" + std::to_string(i)}}));
    boot["units"] = units;
    return boot;
}

// The server's replies, made once: page k answers "after" = "k" with the next cursor "k+1";
// the first page also carries the full id list.
class CatalogueServer {
public:
    // Pages are built and serialised here so that the catalogue handler only copies finished text
    // and the cost of generating products stays out of the timed sync.
    CatalogueServer() {
        const int pageCount = kProducts / kPageSize;
        Json all = Json::array();
        for (int i = 0; i < kProducts; ++i)
            all.push_back("prod-" + std::to_string(i));
        for (int k = 0; k < pageCount; ++k) {
            Json products = Json::array();
            for (int i = k * kPageSize; i < (k + 1) * kPageSize; ++i)
                products.push_back(productEntry(i));
            Json page = Json::object();
            page["products"] = std::move(products);
            // Page 198 names "199" as its successor; page 199, the last, carries null, which marks
            // the end of the list.
            page["next_after"] = k + 1 < pageCount ? Json(std::to_string(k + 1)) : Json();
            if (k == 0)
                page["all_xids"] = all;
            page["server_time"] = "2026-12-16T10:00:00Z";
            m_pages.push_back(Json::object({{"data", page}}).dump());
        }
        m_server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(bootstrap()));
        // The handler captures this, so the object must stay where it was constructed.
        m_server.on(apiPath("pos-sync/catalog"), [this](const HttpRequest& r) {
            const Json body = r.json();
            // A request without "after" gets page 0, and "after" = "3" gets page 3. A cursor
            // beyond the last page makes at() throw.
            const size_t k =
                body.contains("after") ? std::stoul(body["after"].get<std::string>()) : 0;
            HttpReply reply;
            reply.body = m_pages.at(k);
            return reply;
        });
        Json customers = Json::object(
            {{"customers", Json::array()}, {"next_after", nullptr}, {"server_time", "t"}});
        m_server.on(apiPath("pos-sync/customers"), HttpReply::data(customers));
        // Every sale sent is answered as accepted under its own offline_uid; the upload
        // benchmark's loop relies on this to reach zero waiting.
        m_server.on(apiPath("pos-sync/sales"), [](const HttpRequest& r) {
            Json results = Json::array();
            const Json body = r.json();
            for (const Json& s : body["sales"])
                results.push_back(
                    Json::object({{"offline_uid", s["offline_uid"]},
                                  {"ok", true},
                                  {"order", Json::object({{"invoice_number", "INV"}})}}));
            return HttpReply::data(Json::object({{"results", results}}));
        });
    }
    QString url() const { return m_server.url(); }

private:
    // Declared before the server, so it is destroyed after it and outlives the handler that reads
    // it.
    std::vector<std::string> m_pages;
    support::FakeServer m_server;
};

// One signed-in session on a database in a temporary folder, shared by the benchmarks.
struct Till {
    // The folder is set before the database is opened, and the server address is stored before the
    // session loads.
    Till() {
        paths::setAppSupportDir(folder.path());
        LocalDb::closeForTesting();
        LocalDb::open();
        LocalDb::set(QStringLiteral("server"), server.url());
        support::run(Session::I().load());
        Session::I().api().setToken(QStringLiteral("tok"));
        Session::I().api().setWarehouse(QStringLiteral("w1"));
    }
    QTemporaryDir folder;
    CatalogueServer server;
};

// Made on the first call, which each benchmark makes before its timed loop, so building the pages
// is not measured. It is never deleted, so no destructor runs at exit.
Till& till() {
    static Till* t = new Till;
    return *t;
}

void BM_FullCatalogue(benchmark::State& state) {
    till();
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied with the clock stopped, so each repetition fills an empty table instead of
        // replacing the rows of the one before.
        LocalDb::open().exec("DELETE FROM products");
        state.ResumeTiming();
        support::run(Session::I().fullSync(true), 120'000);
    }
    const auto n = LocalDb::open().count("SELECT COUNT(*) FROM products");
    if (n != kProducts)
        state.SkipWithError("not every product was mirrored");
    state.counters["products"] = double(n);
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_FullCatalogue)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_UploadQueuedSales(benchmark::State& state) {
    till();
    for (auto _ : state) {
        state.PauseTiming();
        db::Database& d = LocalDb::open();
        d.exec("DELETE FROM outbox");
        {
            // One transaction covers all the inserts, and the block ends it and the statement
            // before the upload starts.
            db::Transaction tx(d);
            db::Statement insert = d.prepare(
                "INSERT INTO outbox (uid, created_at, body, total, status, receipt) VALUES (?, ?, "
                "?, 25.5, 'waiting', '{}')");
            for (int i = 0; i < kSales; ++i) {
                const std::string uid = "sale-" + std::to_string(i);
                Json sale = Json::object(
                    {{"offline_uid", uid},
                     {"total", 25.5},
                     {"product_items",
                      Json::array({Json::object({{"xid", "prod-1"}, {"quantity", 1}})})}});
                // 100 + i % 900 keeps the fraction at three digits, so the times sort correctly as
                // text. Sale 899 gets 999 and sale 900 starts again at 100, so times repeat but
                // uids do not.
                insert
                    .bindAll(uid, "2026-12-16T09:00:00." + std::to_string(100 + i % 900),
                             sale.dump())
                    .exec();
            }
            tx.commit();
        }
        state.ResumeTiming();
        // The rows were inserted by SQL, not through the session, so its count is refreshed before
        // the loop reads it.
        Session::I().countWaiting();
        // Repeats until nothing waits, however many sales one call sends. A sale that stayed
        // waiting would keep this loop running.
        while (Session::I().waiting() > 0)
            support::run(Session::I().uploadSales(), 60'000);
    }
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_UploadQueuedSales)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
