// The till at a shop's size, through the real TillScreen: 10,000, 100,000 and 1,000,000
// generated products (two to five words a name, EAN-13 codes, 40 categories) and as many
// outbox rows, behind a signed-in session on the fake server (loopback). Each figure is one
// timed run per iteration; the bench target reports the median of five repetitions.
// - StartToSearch: a new TillScreen made and shown, "cola" typed, until it lists the
//   products that match (the index built, or the database asked, as the till does at start).
// - IndexMemory: the heap that a new till holds once its index is built (the widgets and the
//   400 rows shown included), and the index's own bytes, in MB per 100,000 products.
// - Keystroke: one key typed into the search field at a cashier's pace, until the matching
//   products are shown (painted).
// - Scan: a 13-digit code typed at 5 ms a key, then Return, from Return until the line is in
//   the cart (painted); "loads" counts the product loads of one scan.
// - CompleteToReceipt: "Complete sale" on the payment sheet the till opened, offline, until
//   the receipt dialog is shown (painted).
// - SyncStall: a sync cycle whose catalogue page changes 1,000 products, until the till shows
//   the reloaded products; the figure is the longest time the UI thread did not come back to
//   its event loop ("stall_cpu_ms": the longest such time in the thread's own processor time).
// - IndexQueryAlone, SyncUpdateQueryAlone: the index without the screen, for comparison (a
//   query's answer with its rows; the update after 1,000 products were replaced, with the
//   store of those rows as a counter).
#include "checkout/checkout_fixture.h"
#include "core/db.h"
#include "core/records.h"
#include "core/session.h"
#include "screens/till/product_search.h"
#include "screens/till/till_screen.h"
#include "support/catalogue.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>

using checkout_test::Till;
using corvane::Json;
using support::apiPath;
using support::HttpReply;
using support::run;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Spins the event loop until done() holds, without the sleeps of QTest::qWaitFor.
template <typename F>
bool spinUntil(F done, int limitMs = 120'000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

// Lets the event loop run for ms (timers included).
void spinFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The UI thread's processor time.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void settleUploads() {
    spinUntil([] { return !SessionTestAccess::uploadRunning() && !Session::I().syncing(); },
              20'000);
}

// The outbox rows of a shop that has sold for a while: one sale a minute back from now, so
// that today holds a day's worth of them.
void generateOutbox(db::Database& d, int count) {
    TicketInit init;
    init.lines = {CartLine(checkout_test::product("p17", "Cola Malt 50cl", 6.5), 2)};
    const SaleInput input = SaleInput::fromTicket(Ticket(1, std::move(init)));
    FinishedSale sale;
    sale.sale = input;
    sale.settlement =
        settle({Payment(QStringLiteral("pm-cash"), QStringLiteral("Cash"), 20, {})}, input.total);
    sale.offlineId = newOfflineId();
    sale.moment = QDateTime::currentDateTime();
    const ShopFacts shop = ShopFacts::fromSession();
    const std::string body = saleRecord(sale, shop).dump();
    const std::string receipt = receiptRecord(sale, shop).dump();
    const QDateTime now = QDateTime::currentDateTime();
    db::Transaction tx(d);
    db::Statement insert = d.prepare(
        "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, receipt) "
        "VALUES (?, ?, ?, ?, 'done', NULL, ?, ?)");
    for (int i = 0; i < count; ++i) {
        const QString at =
            now.addSecs(-60 * qint64(i) - 60).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        insert.bindAll(newOfflineId(), at, body, input.total, "INV-" + std::to_string(i), receipt)
            .exec();
    }
    tx.commit();
}

// One shop per size; a benchmark of another size replaces it.
struct Shop {
    explicit Shop(int n) : size(n), base(std::make_unique<Till>()) {
        db::Database& d = LocalDb::open();
        support::generateCatalogue(d, n);
        generateOutbox(d, n);
        Session::I().countWaiting();
        for (const Json& row : d.query(
                 "SELECT item_code FROM products WHERE item_code IS NOT NULL AND product_type = "
                 "'single' AND parent_xid IS NULL AND stock > 20 LIMIT 64"))
            codes.append(QString::fromStdString(row["item_code"].get<std::string>()));
        Till::setOnline(false);
    }
    ~Shop() {
        till.reset();
        QCoreApplication::processEvents();
    }

    TillScreen& openTill() {
        if (!till) {
            till = std::make_unique<TillScreen>();
            till->resize(1280, 800);
            till->show();
            (void)QTest::qWaitForWindowExposed(till.get());
            spinUntil([this] { return !till->products().empty(); });
        }
        return *till;
    }

    int size;
    std::unique_ptr<Till> base;
    std::unique_ptr<TillScreen> till;
    QStringList codes;
};

// Dropped before the application object goes.
std::unique_ptr<Shop> shop;
std::unique_ptr<till::ProductCatalog> aloneCatalog;

Shop& shopOf(int n) {
    if (!shop || shop->size != n) {
        shop.reset();
        shop = std::make_unique<Shop>(n);
    }
    return *shop;
}

// Every listed product matches the term (name or code, ASCII letters in either case).
bool listsMatchesOf(const TillScreen& till, const QString& term) {
    if (till.products().empty())
        return false;
    for (const Json& row : till.products()) {
        const auto text = [&row](const char* key) {
            const auto it = row.find(key);
            return it != row.end() && it->is_string()
                       ? QString::fromStdString(it->get<std::string>())
                       : QString();
        };
        if (!text("name").contains(term, Qt::CaseInsensitive) &&
            !text("item_code").contains(term, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

void clearSearch(TillScreen& till) {
    if (!till.searchField()->text().isEmpty()) {
        till.searchField()->clear();
        spinFor(40);
    }
}

void StartToSearch(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    shop.till.reset();
    for (auto _ : state) {
        spinFor(50);
        const auto start = Clock::now();
        auto till = std::make_unique<TillScreen>();
        till->resize(1280, 800);
        till->show();
        QTest::keyClicks(till->searchField(), QStringLiteral("cola"));
        const bool shown = spinUntil([&] {
            return till->searchField()->text() == QLatin1String("cola") &&
                   listsMatchesOf(*till, QStringLiteral("cola"));
        });
        QCoreApplication::processEvents();
        state.SetIterationTime(msSince(start) / 1000.0);
        if (!shown) {
            state.SkipWithError("the till did not answer the search");
            break;
        }
        till.reset();
        QCoreApplication::processEvents();
    }
}

// The heap a till holds, measured once the heap stops growing (the index may be built on
// a worker after the first answer).
void IndexMemory(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    shop.till.reset();
    QCoreApplication::processEvents();
    double perHundredThousand = 0;
    double indexOnly = 0;
    for (auto _ : state) {
        spinFor(200);
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto till = std::make_unique<TillScreen>();
        till->resize(1280, 800);
        till->show();
        spinUntil([&] { return !till->products().empty(); });
        // The index built on a worker joins at the next load.
        spinUntil([&] {
            spinFor(20);
            run(till->load());
            return till->catalog().ready();
        });
        size_t last = mallinfo2().uordblks;
        QElapsedTimer steady;
        steady.start();
        QElapsedTimer limit;
        limit.start();
        while (steady.elapsed() < 1000 && limit.elapsed() < 60'000) {
            spinFor(50);
            const size_t now = mallinfo2().uordblks;
            if ((now > last ? now - last : last - now) > 256 * 1024)
                steady.restart();
            last = now;
        }
        const double mb = double(last > before ? last - before : 0) / (1024.0 * 1024.0);
        perHundredThousand = mb * 100'000.0 / double(shop.size);
        indexOnly = double(till->catalog().memoryBytes()) / (1024.0 * 1024.0) * 100'000.0 /
                    double(shop.size);
        state.SetIterationTime(perHundredThousand / 1000.0);
        till.reset();
        QCoreApplication::processEvents();
    }
    state.counters["MB_per_100k"] = perHundredThousand;
    state.counters["index_MB_per_100k"] = indexOnly;
}

const char* const kKeys = "cola";

void Keystroke(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    TillScreen& till = shop.openTill();
    clearSearch(till);
    till.searchField()->setFocus();
    int at = 0;
    for (auto _ : state) {
        // A cashier's pace: well apart from the key before.
        spinFor(60);
        const bool typing = at < 4;
        const QString want =
            typing ? QString::fromLatin1(kKeys, at + 1) : QString::fromLatin1(kKeys, 7 - at);
        const auto start = Clock::now();
        QSignalSpy loads(&till, &TillScreen::productsLoaded);
        if (typing)
            QTest::keyClick(till.searchField(), kKeys[at]);
        else
            QTest::keyClick(till.searchField(), Qt::Key_Backspace);
        const bool shown = spinUntil([&] {
            return !loads.isEmpty() && till.searchField()->text() == want &&
                   (want.isEmpty() ? !till.products().empty() : listsMatchesOf(till, want));
        });
        QCoreApplication::processEvents();
        state.SetIterationTime(msSince(start) / 1000.0);
        if (!shown) {
            state.SkipWithError("the products did not follow the key");
            break;
        }
        at = (at + 1) % 8;
    }
    clearSearch(till);
}

void Scan(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    TillScreen& till = shop.openTill();
    clearSearch(till);
    QLineEdit* search = till.searchField();
    search->setFocus();
    int next = 0;
    double loads = 0;
    int scans = 0;
    for (auto _ : state) {
        spinFor(60);
        const QString code = shop.codes.at(next++ % shop.codes.size());
        const qsizetype linesBefore = till.sales().active().lines().size();
        QSignalSpy loaded(&till, &TillScreen::productsLoaded);
        for (QChar c : code) {
            QTest::keyClick(search, c.toLatin1());
            spinFor(5);
        }
        const auto start = Clock::now();
        QTest::keyClick(search, Qt::Key_Return);
        const bool added =
            spinUntil([&] { return till.sales().active().lines().size() > linesBefore; });
        QCoreApplication::processEvents();
        state.SetIterationTime(msSince(start) / 1000.0);
        if (!added) {
            state.SkipWithError("the scanned item did not reach the cart");
            break;
        }
        // The loads the scan caused, the one after the field was emptied included.
        spinFor(100);
        loads += double(loaded.size());
        ++scans;
        // An empty sale for the next scan.
        till.newSale();
        spinFor(10);
    }
    state.counters["loads"] = scans ? loads / scans : 0;
}

void CompleteToReceipt(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    TillScreen& till = shop.openTill();
    clearSearch(till);
    Till::setOnline(false);
    int next = 0;
    const auto find = [&till](const QString& name) -> QPushButton* {
        for (QPushButton* b : till.findChildren<QPushButton*>(name))
            if (b->isVisible() && b->isEnabled())
                return b;
        return nullptr;
    };
    for (auto _ : state) {
        spinFor(50);
        // One item in the sale, as a scan puts it there.
        const QString code = shop.codes.at(next++ % shop.codes.size());
        till.searchField()->setText(code);
        QTest::keyClick(till.searchField(), Qt::Key_Return);
        if (!spinUntil([&] { return !till.sales().active().lines().isEmpty(); }, 10'000)) {
            state.SkipWithError("no item in the sale");
            break;
        }
        spinFor(30);
        QPushButton* pay = find(QStringLiteral("payButton"));
        if (!pay) {
            state.SkipWithError("no pay button");
            break;
        }
        QTest::mouseClick(pay, Qt::LeftButton);
        PaySheet* sheet = nullptr;
        if (!spinUntil(
                [&] {
                    sheet = till.findChild<PaySheet*>();
                    return sheet && sheet->isVisible();
                },
                10'000)) {
            state.SkipWithError("the payment sheet did not open");
            break;
        }
        QPushButton* cash = nullptr;
        for (int i = 3; i >= 0 && !cash; --i)
            cash = find(QStringLiteral("quickCash%1").arg(i));
        if (!cash) {
            state.SkipWithError("no quick cash");
            break;
        }
        QTest::mouseClick(cash, Qt::LeftButton);
        QCoreApplication::processEvents();
        QPushButton* complete = find(QStringLiteral("complete"));
        if (!complete) {
            state.SkipWithError("no complete button");
            break;
        }
        const auto start = Clock::now();
        QTest::mouseClick(complete, Qt::LeftButton);
        ReceiptDialog* receipt = nullptr;
        const bool shown = spinUntil(
            [&] {
                receipt = till.findChild<ReceiptDialog*>();
                return receipt && receipt->isVisible();
            },
            30'000);
        QCoreApplication::processEvents();
        state.SetIterationTime(msSince(start) / 1000.0);
        if (!shown) {
            state.SkipWithError("the receipt dialog did not show");
            break;
        }
        QPushButton* done = find(QStringLiteral("done"));
        if (done)
            QTest::mouseClick(done, Qt::LeftButton);
        spinUntil([&] { return till.sales().active().lines().isEmpty(); }, 30'000);
        settleUploads();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    LocalDb::open().exec("DELETE FROM outbox WHERE status != 'done'");
}

// A catalogue page that changes the stock and the name of products p0 .. p999.
Json changedPage(int round) {
    Json items = Json::array();
    for (int i = 0; i < 1000; ++i) {
        Json p = Json::object();
        p["xid"] = "p" + std::to_string(i * 7);
        p["name"] = "Changed " + std::to_string(round) + " Cola " + std::to_string(i);
        p["item_code"] = support::ean13(std::uint64_t(i * 7) * 7919u + 7);
        p["product_type"] = "single";
        p["x_category_id"] = "c1";
        p["x_unit_id"] = "u1";
        p["sales_price"] = 5 + i % 50;
        p["stock"] = 100 + round;
        items.push_back(std::move(p));
    }
    return support::page("products", std::move(items));
}

void SyncStall(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    TillScreen& till = shop.openTill();
    clearSearch(till);
    settleUploads();
    int round = 0;
    for (auto _ : state) {
        shop.base->fx.server.on(apiPath("pos-sync/catalog"), HttpReply::data(changedPage(++round)));
        spinFor(50);
        QSignalSpy loads(&till, &TillScreen::productsLoaded);
        // Ticks as often as the loop allows; the longest gap between two is the stall, and the
        // longest in the UI thread's own processor time the part of it that a busy machine,
        // taking the processor away from the thread, does not lengthen.
        double longest = 0;
        double longestCpu = 0;
        Clock::time_point last = Clock::now();
        double lastCpu = threadCpuMs();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            const double cpu = threadCpuMs();
            longest =
                std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            longestCpu = std::max(longestCpu, cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
        ticker.start();
        last = Clock::now();
        lastCpu = threadCpuMs();
        Session::I().sync();
        const bool done = spinUntil([&] { return !Session::I().syncing() && !loads.isEmpty(); });
        spinFor(20);
        ticker.stop();
        state.SetIterationTime(longest / 1000.0);
        state.counters["stall_cpu_ms"] = longestCpu;
        if (!done) {
            state.SkipWithError("the sync did not end in a reload");
            break;
        }
    }
    shop.base->fx.server.on(apiPath("pos-sync/catalog"),
                            HttpReply::data(support::page("products", Json::array())));
}

// The index alone, without the screen (for comparison): one query's answer (row ids and
// their rows), and the page store and index update of a sync that replaces 1,000 products.
void IndexQueryAlone(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    db::Database& d = LocalDb::open();
    static int builtFor = 0;
    if (!aloneCatalog || builtFor != shop.size) {
        aloneCatalog = std::make_unique<till::ProductCatalog>();
        aloneCatalog->products(d, till::ProductQuery{});
        builtFor = shop.size;
    }
    till::ProductCatalog* catalog = aloneCatalog.get();
    static const char* const terms[] = {"c", "co", "col", "cola", "cola m", "tomato", "zzz"};
    int at = 0;
    for (auto _ : state) {
        const till::ProductQuery q{QString::fromLatin1(terms[at++ % 7]), std::nullopt,
                                   QStringLiteral("name")};
        const auto start = Clock::now();
        auto rows = catalog->products(d, q);
        benchmark::DoNotOptimize(rows);
        state.SetIterationTime(msSince(start) / 1000.0);
    }
}

void SyncUpdateQueryAlone(benchmark::State& state) {
    Shop& shop = shopOf(int(state.range(0)));
    db::Database& d = LocalDb::open();
    till::ProductCatalog catalog;
    catalog.products(d, till::ProductQuery{});
    double store = 0, update = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        auto start = Clock::now();
        {
            db::Transaction tx(d);
            db::Statement insert = d.prepare(
                "INSERT OR REPLACE INTO products (xid, name, item_code, product_type, category, "
                "price, stock) VALUES (?, ?, ?, 'single', 'Drinks', ?, ?)");
            for (int i = 0; i < 1000; ++i)
                insert
                    .bindAll("p" + std::to_string(i * 13),
                             "Changed " + std::to_string(round) + " Cola " + std::to_string(i),
                             support::ean13(std::uint64_t(i * 13) * 7919u + 7), 5 + i % 50,
                             100 + round)
                    .exec();
            tx.commit();
        }
        store += msSince(start);
        start = Clock::now();
        auto rows = catalog.products(d, till::ProductQuery{});
        benchmark::DoNotOptimize(rows);
        const double ms = msSince(start);
        update += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["store_ms"] = store / double(state.iterations());
    state.counters["update_ms"] = update / double(state.iterations());
    (void)shop;
}

// Registered size by size, so that each shop is generated once.
void registerAll() {
    for (int n : {10'000, 100'000, 1'000'000}) {
        const std::string s = "/" + std::to_string(n);
        benchmark::RegisterBenchmark(("StartToSearch" + s).c_str(), StartToSearch)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark(("IndexMemory" + s).c_str(), IndexMemory)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark(("Keystroke" + s).c_str(), Keystroke)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(8);
        benchmark::RegisterBenchmark(("Scan" + s).c_str(), Scan)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(4);
        benchmark::RegisterBenchmark(("CompleteToReceipt" + s).c_str(), CompleteToReceipt)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
        benchmark::RegisterBenchmark(("SyncStall" + s).c_str(), SyncStall)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark(("IndexQueryAlone" + s).c_str(), IndexQueryAlone)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(14);
        benchmark::RegisterBenchmark(("SyncUpdateQueryAlone" + s).c_str(), SyncUpdateQueryAlone)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
    QApplication app(argc, argv);
    ui::installTheme();
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    aloneCatalog.reset();
    shop.reset();
    return 0;
}
