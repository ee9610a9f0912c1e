// The outbox at a shop's size: 10,000, 100,000 and 1,000,000 sales (500 a day, five receipt
// lines each, one in twenty failed, one in three to a named customer), behind a signed-in
// session on the fake server (loopback), through the screens' own code:
// - HistoryToday, HistoryAll: the real SalesScreen opened, from its construction to its first
//   page drawn in a 1000 x 700 window, as it opens ("Today") and after "All" is chosen.
// - HistorySearch: one search typed into the open page (period "All") until the rows are
//   drawn: a product name on many receipts, a customer on one sale in three, and one sale's
//   receipt reference.
// - FiguresAfterSale: the real TillScreen's figures of today after a sale: from the
//   notification of Session::queueSale to today's figures held by the till (the product
//   reload the same notification starts included), and FiguresReadAfterSale, the figures'
//   own read on the database's worker after the sale.
#include "core/clock.h"
#include "core/session/session.h"
#include "core/store/day_figures.h"
#include "core/store/db.h"
#include "core/store/db_reader.h"
#include "screens/checkout/sales_screen.h"
#include "screens/till/till_screen.h"
#include "support/async.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <corvane/json.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using Json = nlohmann::ordered_json;
using Steady = std::chrono::steady_clock;

constexpr int kPerDay = 500;
const int kSizes[] = {10'000, 100'000, 1'000'000};
const QDateTime kNow(QDate(2026, 12, 16), QTime(18, 0));

const char* const kNames[] = {"Bread loaf", "Cola 50cl", "Rice 5kg", "Crème brûlée",
                              "Sugar 1kg",  "Tea bags",  "Soap",     "Eggs (crate)"};

void seed(db::Database& database, int rows) {
    database.exec("DELETE FROM outbox");
    db::Transaction tx(database);
    db::Statement insert = database.prepare(
        "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, receipt) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // Oldest first, as a till writes them.
    for (int n = rows - 1; n >= 0; --n) {
        const QDateTime at = kNow.addSecs(-qint64(n / kPerDay) * 86400 - (n % kPerDay) * 100);
        Json lines = Json::array();
        Json items = Json::array();
        double total = 0;
        for (int l = 0; l < 5; ++l) {
            const double price = 2.5 * (1 + (n + l) % 9);
            lines.push_back({{"name", kNames[(n + l) % 8]},
                             {"qty", double(1 + l % 3)},
                             {"price", price},
                             {"total", price * (1 + l % 3)}});
            items.push_back({{"xid", "p" + std::to_string((n + l) % 400)},
                             {"quantity", double(1 + l % 3)},
                             {"unit_price", price},
                             {"subtotal", price * (1 + l % 3)}});
            total += price * (1 + l % 3);
        }
        Json receipt = {{"shop", "Kofi Stores"},
                        {"phone", "0302000000"},
                        {"date", at.toString(QStringLiteral("d MMM yyyy, HH:mm")).toStdString()},
                        {"lines", lines},
                        {"tax", 0.0},
                        {"discount", 0.0},
                        {"total", total},
                        {"payments", Json::array({{{"name", "Cash"}, {"amount", total}}})},
                        {"change", 0.0},
                        {"due", 0},
                        {"customer", n % 3 ? "" : "Ama Owusu"},
                        {"customer_phone", ""},
                        {"cashier", "Kofi"},
                        {"offline", false},
                        {"ref", "REF" + std::to_string(n)}};
        Json sale = {
            {"offline_uid", "uid-" + std::to_string(n)},
            {"details", {{"discount", 0.0}}},
            {"product_items", items},
            {"all_payments", Json::array({{{"payment_mode_id", "pm-cash"}, {"amount", total}}})}};
        const bool failed = n % 20 == 7;
        insert
            .bindAll(QStringLiteral("uid-%1").arg(n),
                     at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), sale.dump(), total,
                     failed ? "error" : "done", failed ? db::Value("Refused") : db::Value(),
                     failed ? db::Value() : db::Value(QStringLiteral("INV-%1").arg(n)),
                     receipt.dump())
            .exec();
    }
    tx.commit();
}

// Spins the event loop until done() holds.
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

// One signed-in till whose outbox holds the size asked for last.
class Shop {
public:
    Shop() {
        fixture.scriptEmptySync();
        Json boot = support::bootstrapFor("w1");
        boot["payment_modes"] = Json::parse(R"([
            {"xid": "pm-cash", "name": "Cash", "mode_type": "cash"},
            {"xid": "pm-momo", "name": "MoMo", "mode_type": "momo"}])");
        fixture.load("w1", std::nullopt, Json::object({{"xid", "u1"}, {"name", "Kofi"}}), boot);
        Clock::setStartingAt(kNow);
        window.resize(1000, 700);
        ui::applyTheme(&window);
        window.show();
    }
    void resize(int rows) {
        if (rows == m_rows)
            return;
        seed(LocalDb::open(), rows);
        Session::I().countWaiting();
        m_rows = rows;
    }

    support::SyncFixture fixture;
    QWidget window;

private:
    int m_rows = -1;
};

Shop& shop() {
    // Kept for the whole run: the session and the window outlive every benchmark.
    static Shop* s = new Shop;
    return *s;
}

enum class Open { Today, All };

// Opens the page, waits for its first rows and draws the window; the time of all of it.
SalesScreen* openPage(Open how, QImage& frame) {
    Shop& s = shop();
    auto* page = new SalesScreen(&s.window);
    int loads = 0;
    QObject::connect(page, &SalesScreen::loaded, page, [&loads] { ++loads; });
    page->setGeometry(s.window.rect());
    page->show();
    spinUntil([&] { return !page->rows().empty(); });
    if (how == Open::All) {
        const int before = loads;
        page->findChild<QPushButton*>(QStringLiteral("periodAll"))->click();
        spinUntil([&] { return loads > before; });
    }
    s.window.render(&frame);
    return page;
}

void History(benchmark::State& state, int rows, Open how) {
    shop().resize(rows);
    QImage frame(shop().window.size(), QImage::Format_ARGB32_Premultiplied);
    size_t shown = 0;
    for (auto _ : state) {
        SalesScreen* page = openPage(how, frame);
        shown = page->rows().size();
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(shown);
}

void HistorySearch(benchmark::State& state, int rows, QString term) {
    shop().resize(rows);
    QImage frame(shop().window.size(), QImage::Format_ARGB32_Premultiplied);
    size_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SalesScreen* page = openPage(Open::All, frame);
        int loads = 0;
        QObject::connect(page, &SalesScreen::loaded, page, [&loads] { ++loads; });
        auto* field = page->findChild<QLineEdit*>(QStringLiteral("search"));
        state.ResumeTiming();
        field->setText(term);
        spinUntil([&] { return loads > 0; });
        shop().window.render(&frame);
        shown = page->rows().size();
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(shown);
}

// The till over the outbox; each iteration queues one sale and times from the session's
// notification to the moment the till holds the new figures (seen by a slot that runs after
// the till's own, or, when they come later, at the first look after the event that brought
// them), not the painting after it.
void FiguresAfterSale(benchmark::State& state, int rows) {
    Shop& s = shop();
    s.resize(rows);
    std::optional<Steady::time_point> notified;
    std::optional<Steady::time_point> applied;
    int before = 0;
    TillScreen* till = nullptr;
    QObject guard;
    QObject::connect(&Session::I(), &Session::changed, &guard, [&notified] {
        if (!notified)
            notified = Steady::now();
    });
    ui::Navigator nav;
    nav.resize(1280, 720);
    till = new TillScreen(&nav);
    nav.setHome(till);
    nav.show();
    const auto look = [&] {
        if (till && !applied && notified && till->dayStats().count > before)
            applied = Steady::now();
        return applied.has_value();
    };
    QObject::connect(&Session::I(), &Session::changed, &guard, look);
    spinUntil([&] { return till->dayStats().count > 0; });
    int sold = 0;
    for (auto _ : state) {
        before = till->dayStats().count;
        notified.reset();
        applied.reset();
        Json sale = {
            {"offline_uid", "bench"},
            {"product_items", Json::array()},
            {"all_payments", Json::array({{{"payment_mode_id", "pm-cash"}, {"amount", 12.5}}})}};
        Json receipt = {{"lines", Json::array({{{"name", "Soap"}, {"qty", 1.0}}})},
                        {"total", 12.5}};
        const QString uid = QStringLiteral("bench-%1-%2").arg(rows).arg(++sold);
        support::run(Session::I().queueSale(uid, std::move(sale), std::move(receipt), 12.5));
        look();
        spinUntil(look);
        state.SetIterationTime(std::chrono::duration<double>(applied.value_or(Steady::now()) -
                                                             notified.value_or(Steady::now()))
                                   .count());
        spinUntil([] { return !SessionTestAccess::uploadRunning(); });
    }
    state.counters["today"] = double(till->dayStats().count);
    LocalDb::open().exec("DELETE FROM outbox WHERE uid LIKE 'bench-%'");
    Session::I().countWaiting();
}

// The figures' own part of that: the read the till hands to the database's worker after a
// sale (its running sums brought up to date), timed on the worker from the till's sums of the
// moment before; without the product reload the same notification starts.
void FiguresReadAfterSale(benchmark::State& state, int rows) {
    Shop& s = shop();
    s.resize(rows);
    const Json modes = Session::I().paymentModes();
    const QDate today = Clock::today();
    till::DayTally tally = support::run(db::read([today, modes](db::Database& d) {
        till::DayTally t;
        t.update(d, today, modes);
        return t;
    }));
    int sold = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Json sale = {
            {"offline_uid", "bench"},
            {"product_items", Json::array()},
            {"all_payments", Json::array({{{"payment_mode_id", "pm-cash"}, {"amount", 12.5}}})}};
        const QString uid = QStringLiteral("bench-read-%1-%2").arg(rows).arg(++sold);
        support::run(Session::I().queueSale(uid, std::move(sale), Json::object(), 12.5));
        spinUntil([] { return !SessionTestAccess::uploadRunning(); });
        state.ResumeTiming();
        auto timed = support::run(db::read([tally, today, modes](db::Database& d) mutable {
            const auto start = Steady::now();
            tally.update(d, today, modes);
            return std::make_pair(tally, Steady::now() - start);
        }));
        tally = timed.first;
        state.SetIterationTime(std::chrono::duration<double>(timed.second).count());
    }
    state.counters["read"] = double(tally.rowsRead());
    state.counters["today"] = double(tally.figures().count);
    LocalDb::open().exec("DELETE FROM outbox WHERE uid LIKE 'bench-%'");
    Session::I().countWaiting();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
    QApplication app(argc, argv);
    ui::installTheme();
    for (const int rows : kSizes) {
        const std::string at = "/" + std::to_string(rows);
        benchmark::RegisterBenchmark(("HistoryToday" + at).c_str(), History, rows, Open::Today)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("HistoryAll" + at).c_str(), History, rows, Open::All)
            ->Unit(benchmark::kMillisecond);
        const std::pair<const char*, const char*> terms[] = {
            {"product", "Crème"}, {"customer", "Ama Owusu"}, {"receipt", "REF4321"}};
        for (const auto& [what, term] : terms)
            benchmark::RegisterBenchmark(("HistorySearch" + at + "/" + what).c_str(), HistorySearch,
                                         rows, QString::fromUtf8(term))
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("FiguresAfterSale" + at).c_str(), FiguresAfterSale, rows)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
        benchmark::RegisterBenchmark(("FiguresReadAfterSale" + at).c_str(), FiguresReadAfterSale,
                                     rows)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(20);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
