// The sales history over an outbox of 10,000 sales (500 a day over 20 days, five receipt lines
// each, one in twenty failed): from opening the page to its first page drawn in a 1000 x 700
// window, for "Today" (the page as it opens), "All", and a search over the receipt text.
#include "core/clock.h"
#include "core/db.h"
#include "core/paths.h"
#include "screens/checkout/sales_screen.h"
#include "ui/chips.h"
#include "ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <corvane/json.h>

namespace {

using Json = nlohmann::ordered_json;

constexpr int kRows = 10000;
constexpr int kPerDay = 500;
const QDateTime kNow(QDate(2026, 12, 16), QTime(18, 0));

const char* const kNames[] = {"Bread loaf", "Cola 50cl", "Rice 5kg", "Crème brûlée",
                              "Sugar 1kg",  "Tea bags",  "Soap",     "Eggs (crate)"};

void seed(db::Database& database) {
    db::Transaction tx(database);
    db::Statement insert = database.prepare(
        "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, receipt) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        const QDateTime at = kNow.addSecs(-qint64(i / kPerDay) * 86400 - (i % kPerDay) * 100);
        Json lines = Json::array();
        Json items = Json::array();
        double total = 0;
        for (int l = 0; l < 5; ++l) {
            const double price = 2.5 * (1 + (i + l) % 9);
            lines.push_back({{"name", kNames[(i + l) % 8]},
                             {"qty", double(1 + l % 3)},
                             {"price", price},
                             {"total", price * (1 + l % 3)}});
            items.push_back({{"xid", "p" + std::to_string((i + l) % 400)},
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
                        {"customer", i % 3 ? "" : "Ama Owusu"},
                        {"customer_phone", ""},
                        {"cashier", "Kofi"},
                        {"offline", false},
                        {"ref", "REF" + std::to_string(i)}};
        Json sale = {
            {"offline_uid", "uid-" + std::to_string(i)},
            {"details", {{"discount", 0.0}}},
            {"product_items", items},
            {"all_payments", Json::array({{{"payment_mode_id", "pm-cash"}, {"amount", total}}})}};
        const bool failed = i % 20 == 7;
        insert
            .bindAll(QStringLiteral("uid-%1").arg(i),
                     at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), sale.dump(), total,
                     failed ? "error" : "done", failed ? db::Value("Refused") : db::Value(),
                     failed ? db::Value() : db::Value(QStringLiteral("INV-%1").arg(i)),
                     receipt.dump())
            .exec();
    }
    tx.commit();
}

struct Outbox {
    QTemporaryDir dir;
    Outbox() {
        paths::setAppSupportDir(dir.path());
        seed(LocalDb::open());
        Clock::setFixed(kNow);
        ui::installTheme();
    }
};

Outbox& outbox() {
    static Outbox o;
    return o;
}

// Opens the page, runs what the cashier does first, and draws the window.
template <typename Then>
void firstPage(benchmark::State& state, Then then) {
    outbox();
    QWidget window;
    window.resize(1000, 700);
    ui::applyTheme(&window);
    window.show();
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    size_t rows = 0;
    for (auto _ : state) {
        auto* page = new SalesScreen(&window);
        page->setGeometry(window.rect());
        page->show();
        then(page);
        window.render(&frame);
        rows = page->rows().size();
        state.PauseTiming();
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}

void FirstPageToday(benchmark::State& state) {
    firstPage(state, [](SalesScreen*) {});
}
BENCHMARK(FirstPageToday)->Unit(benchmark::kMillisecond);

void FirstPageAll(benchmark::State& state) {
    firstPage(state, [](SalesScreen* page) {
        page->findChild<QPushButton*>(QStringLiteral("periodAll"))->click();
    });
}
BENCHMARK(FirstPageAll)->Unit(benchmark::kMillisecond);

// A search over every receipt of the outbox, with the period "All".
void SearchAll(benchmark::State& state) {
    firstPage(state, [](SalesScreen* page) {
        page->findChild<QPushButton*>(QStringLiteral("periodAll"))->click();
        page->findChild<QLineEdit*>(QStringLiteral("search"))->setText(QStringLiteral("Crème"));
    });
}
BENCHMARK(SearchAll)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
