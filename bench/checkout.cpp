// Completing a sale at shop scale: a till database of 100,000 products and 10,000 outbox rows
// behind a session on the fake server (loopback).
// - QueueSale: Session::queueSale of a three-line sale (the outbox row and the stock change in
//   one transaction, the waiting count, and the start of its upload up to the request). With
//   the outbox all uploaded (a shop's history, arg 0) and all waiting (a till offline for
//   days, arg 1). The upload it starts is let end outside the timing.
// - CompleteToReceipt: the cashier's "Complete sale" on the payment sheet while offline, until
//   the receipt dialog is shown and painted.
#include "checkout/checkout_fixture.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "support/async.h"
#include "support/catalogue.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <chrono>
#include <memory>
#include <string>

using checkout_test::Till;
using corvane::Json;

namespace {

constexpr int kProducts = 100'000;
constexpr int kOutboxRows = 10'000;

// Three lines of products that exist in the generated catalogue.
SaleInput shopSale() {
    TicketInit init;
    init.lines = {CartLine(checkout_test::product("p17", "Cola Malt 50cl", 6.5), 4),
                  CartLine(checkout_test::product("p4242", "Rice 5kg", 120), 1),
                  CartLine(checkout_test::product("p99001", "Soap Key", 3.25), 2)};
    init.customer = checkout_test::customer();
    return SaleInput::fromTicket(Ticket(1, std::move(init)));
}

// The records of one sale, as the payment sheet builds them.
struct Records {
    QString offlineId;
    Json sale;
    Json receipt;
    double total = 0;
};

Records recordsFor(const SaleInput& input) {
    FinishedSale sale;
    sale.sale = input;
    sale.settlement =
        settle({Payment(QStringLiteral("pm-cash"), QStringLiteral("Cash"), 200, {})}, input.total);
    sale.offlineId = newOfflineId();
    sale.moment = QDateTime::currentDateTime();
    const ShopFacts shop = ShopFacts::fromSession();
    return {sale.offlineId, saleRecord(sale, shop), receiptRecord(sale, shop), input.total};
}

// Lets the upload a queued sale started end, so that no iteration pays for another's.
void settleUploads() {
    QElapsedTimer waited;
    waited.start();
    while (SessionTestAccess::uploadRunning() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class Shop {
public:
    Shop() : till(std::make_unique<Till>()) {
        db::Database& d = LocalDb::open();
        support::generateCatalogue(d, kProducts);
        sampleRecords = recordsFor(shopSale());
        db::Transaction tx(d);
        db::Statement insert = d.prepare(
            "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, "
            "receipt) VALUES (?, ?, ?, ?, 'done', NULL, ?, ?)");
        const std::string body = sampleRecords.sale.dump();
        const std::string receipt = sampleRecords.receipt.dump();
        for (int i = 0; i < kOutboxRows; ++i) {
            const QString uid = newOfflineId();
            const QString at = QDateTime(QDate(2025, 1, 1), QTime(8, 0))
                                   .addSecs(qint64(i) * 600)
                                   .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
            insert.bindAll(uid, at, body, sampleRecords.total, "INV-" + std::to_string(i), receipt)
                .exec();
        }
        tx.commit();
    }

    // Every stored row uploaded (false) or every one still waiting (true).
    void setBacklog(bool waiting) {
        LocalDb::open().exec(waiting ? "UPDATE outbox SET status = 'waiting', invoice = NULL"
                                     : "UPDATE outbox SET status = 'done', invoice = 'INV'");
        Session::I().countWaiting();
    }
    // Leaves the outbox at its 10,000 rows again.
    static void dropNewSales() {
        LocalDb::open().exec("DELETE FROM outbox WHERE created_at >= '2026'");
    }

    std::unique_ptr<Till> till;
    Records sampleRecords;
};

Shop& shop() {
    // Kept for the whole run: the session and the window outlive every benchmark.
    static Shop* s = new Shop;
    return *s;
}

void QueueSale(benchmark::State& state) {
    Shop& s = shop();
    s.setBacklog(state.range(0) == 1);
    Till::setOnline(true);
    const SaleInput input = shopSale();
    for (auto _ : state) {
        state.PauseTiming();
        Records r = recordsFor(input);
        state.ResumeTiming();
        support::run(
            Session::I().queueSale(r.offlineId, std::move(r.sale), std::move(r.receipt), r.total));
        state.PauseTiming();
        settleUploads();
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) == 1 ? "10,000 waiting" : "10,000 uploaded");
    Shop::dropNewSales();
}
BENCHMARK(QueueSale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

// Spins the event loop until done() holds, without the sleeps of QTest::qWaitFor.
template <typename F>
bool spinUntil(F done, int limitMs = 10'000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

QCoro::Task<void> payOnce(QWidget* owner, std::optional<bool>* answer) {
    *answer = co_await PaySheet::pay(owner, shopSale(), [] {});
}

void CompleteToReceipt(benchmark::State& state) {
    Shop& s = shop();
    s.setBacklog(false);
    Till& till = *s.till;
    Till::setOnline(false);
    for (auto _ : state) {
        std::optional<bool> answer;
        payOnce(till.window.get(), &answer);
        if (!spinUntil([&] { return till.sheet() && till.sheet()->isVisible(); }) ||
            !till.click("quickCash2")) {
            state.SkipWithError("the payment sheet did not open");
            break;
        }
        QCoreApplication::processEvents();
        auto* complete = till.find<QPushButton>("complete");
        const auto start = std::chrono::steady_clock::now();
        QTest::mouseClick(complete, Qt::LeftButton);
        const bool shown = spinUntil([&] { return till.receipt() && till.receipt()->isVisible(); });
        // The frame that shows it.
        QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!shown) {
            state.SkipWithError("the receipt dialog did not show");
            break;
        }
        if (!till.click("done") || !spinUntil([&] { return answer.has_value(); })) {
            state.SkipWithError("the receipt dialog did not close");
            break;
        }
        settleUploads();
        // Closed popups go now: outside a running event loop nothing else deletes them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Shop::dropNewSales();
}
BENCHMARK(CompleteToReceipt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
    QApplication app(argc, argv);
    ui::installTheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
