// Saves pictures of the till screen for the documentation, wide and narrow, with three open
// sales over a small shop's products:
//     screenshot_till <wide.png> <narrow.png> [<status-chips.png> <shortcuts.png>
//                     [<figures.png>]]
// The last is today's figures of a big day, seven-figure sums.
// The screen shows a seeded session in a temporary folder.
#include "core/clock.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "screens/till/till_screen.h"
#include "screens/till/till_status.h"
#include "support/samples.h"
#include "support/shots/shots.h"
#include "ui/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <corvane/json.h>

namespace {

using Json = nlohmann::ordered_json;

// Builds one product as seed() uses it: the source of a products table row and the product
// embedded in the open sales' lines. The item code is "600" joined to the xid, so "p1" gives
// "600p1"; a repeated xid would repeat the code too.
Json productRow(const char* xid, const char* name, const char* category, double price,
                double stock) {
    // low_alert is the same 5 for each product, so the stock passed in decides which fall under
    // it: in seed() that is p2 with 3, p10 with 2 and p6 with 0.
    return Json::object({{"xid", xid},
                         {"name", name},
                         {"item_code", std::string("600") + xid},
                         {"product_type", "single"},
                         {"category", category},
                         {"price", price},
                         {"stock", stock},
                         {"low_alert", 5}});
}

// Writes the whole starting state straight into the local database: the boot and user records, the
// products, then the open sales. shoot() calls it before loading the session and building the
// screen, so that both find the records in place.
void seed() {
    Json boot = Json::object();
    boot["company"] = support::kofiStores();
    boot["warehouse"] = Json::object({{"xid", "w1"}, {"name", "Kofi Stores, Osu"}});
    boot["payment_modes"] =
        Json::array({Json::object({{"xid", "m1"}, {"name", "Cash"}, {"mode_type", "cash"}}),
                     Json::object({{"xid", "m2"}, {"name", "Mobile money"}, {"mode_type", "momo"}}),
                     Json::object({{"xid", "m3"}, {"name", "Card"}, {"mode_type", "card"}})});
    boot["warehouses"] =
        Json::array({Json::object({{"xid", "w1"}, {"name", "Kofi Stores, Osu"}}),
                     Json::object({{"xid", "w2"}, {"name", "Kofi Stores, Tema"}})});
    LocalDb::setJson(QStringLiteral("boot"), boot);
    LocalDb::setJson(QStringLiteral("user"), Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}}));
    const std::vector<Json> rows = {
        productRow("p1", "Cola 50cl", "Drinks", 6.5, 48),
        productRow("p2", "Malt drink 33cl", "Drinks", 7, 3),
        productRow("p3", "Water 1.5l", "Drinks", 4, 96),
        productRow("p4", "Bread loaf", "Bakery", 12, 30),
        productRow("p5", "Rice 5kg", "Groceries", 120, 18),
        productRow("p6", "Sugar 1kg", "Groceries", 14.5, 0),
        productRow("p7", "Tea bags 50", "Groceries", 22.75, 40),
        productRow("p8", "Tomato paste 70g", "Groceries", 3.2, 64),
        productRow("p9", "Sardines in oil", "Groceries", 9.9, 22),
        productRow("p10", "Bar soap", "Household", 5.5, 2),
        productRow("p11", "Washing powder 500g", "Household", 18, 12),
        productRow("p12", "Milk powder 400g", "Groceries", 46, 9),
    };
    // The 5.0 at the end stands in for the row's own low_alert, so a change of that figure in
    // productRow() has to be made here too.
    for (const Json& r : rows)
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, item_code, product_type, category, price, stock, "
            "low_alert) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {r["xid"].get<std::string>(), r["name"].get<std::string>(),
             r["item_code"].get<std::string>(), r["product_type"].get<std::string>(),
             r["category"].get<std::string>(), r["price"].get<double>(), r["stock"].get<double>(),
             5.0});
    // Makes a sale line that carries the whole product row, not just its xid. The index counts
    // rows from zero, so line(4, 1) is one "Rice 5kg" (p5); putting a product in the middle of the
    // list would shift the sales below.
    const auto line = [&](size_t i, double qty) {
        return Json::object({{"product", rows[i]}, {"qty", qty}});
    };
    Json tickets = Json::array();
    // One rice at 120 and two tea bags at 22.75, which makes 165.50. The second sale comes to
    // 19.50 + 12 + 12.80 + 8 = 52.30.
    tickets.push_back(Json::object({{"no", 1}, {"lines", Json::array({line(4, 1), line(6, 2)})}}));
    tickets.push_back(Json::object(
        {{"no", 2}, {"lines", Json::array({line(0, 3), line(3, 1), line(7, 4), line(2, 2)})}}));
    // The third sale has no lines key at all: it is the empty one.
    tickets.push_back(Json::object({{"no", 3}}));
    // The active index counts from zero while "no" counts from one, so 1 opens the screen on sale
    // no 2, the one with four lines.
    LocalDb::set(
        QStringLiteral("open_tickets"),
        QString::fromStdString(Json::object({{"active", 1}, {"tickets", tickets}}).dump()));
}

// A big day's sales: seven-figure sums in every card.
void seedBigDay() {
    // The mode must be an xid from the payment_modes that seed() stored: m1, m2 or m3.
    const auto pay = [](const char* mode, double amount) {
        return Json::object({{"payment_mode_id", mode}, {"amount", amount}});
    };
    // One finished sale before it is split over the outbox columns: the payments go into the body,
    // the top item and its quantity into the receipt, the total into a column of its own.
    struct Sale {
        double total;
        Json payments;
        const char* top;
        double qty;
    };
    const Sale sales[] = {
        {1234567.89, Json::array({pay("m1", 1004567.89), pay("m2", 200000)}), "Rice 5kg", 9000},
        {2345678.5, Json::array({pay("m2", 1045678.5), pay("m3", 1000000)}), "Milk powder 400g",
         1200},
        {1876543.21, Json::array({pay("m1", 1876543.21)}), "Rice 5kg", 2500},
    };
    // Numbers the sales for both the offline uid in the body and the row's uid. A braced list is
    // evaluated left to right, so n++ in the uid has run before the time is worked out: the first
    // sale is "big-0", stamped one minute ago, and the third is "big-2", three minutes ago.
    int n = 0;
    for (const Sale& s : sales) {
        const Json body = Json::object(
            {{"offline_uid", n}, {"product_items", Json::array()}, {"all_payments", s.payments}});
        const Json receipt = Json::object(
            {{"lines", Json::array({Json::object({{"name", s.top}, {"qty", s.qty}})})}});
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status, receipt) VALUES "
            "(?, ?, ?, ?, 'done', ?)",
            {QStringLiteral("big-%1").arg(n++),
             Clock::now().addSecs(-60 * n).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
             body.dump(), s.total, receipt.dump()});
    }
}

// Every state of the status chip, one under the other.
bool saveChips(const QString& file) {
    // The sheet lives on the stack and is the parent of the layout and the chips, so they are all
    // deleted with it on return.
    QWidget sheet;
    ui::applyTheme(&sheet);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    const till::StatusLook looks[] = {
        till::statusLook(true, false, false, 0, false),
        till::statusLook(false, false, false, 3, false),
        till::statusLook(false, true, true, 0, false),
        till::statusLook(false, true, false, 2, false),
        till::statusLook(false, true, false, 0, true),
        till::statusLook(false, true, false, 0, false),
    };
    for (const till::StatusLook& look : looks) {
        auto* chip = new till::StatusChip(&sheet);
        chip->display(look, QString());
        column->addWidget(chip, 0, Qt::AlignLeft);
    }
    // The size hint is taken after the last chip is added, since it covers only what the layout
    // holds by then.
    sheet.resize(sheet.sizeHint());
    sheet.show();
    return shots::save(&sheet, file);
}

// Takes the pictures in order, pausing after each change of the screen so that the event loop can
// lay it out and paint it. The arguments are taken by value because the coroutine uses them after
// it has been suspended, when a reference could be dangling.
QCoro::Task<bool> shoot(shots::Args args) {
    seed();
    co_await Session::I().load();
    TillScreen till;
    till.setWindowTitle(QStringLiteral("Corvane"));
    ui::applyTheme(&till);
    till.resize(1280, 760);
    till.show();
    co_await shots::pause(600);
    const bool wide = shots::save(&till, args.picture(0));
    // Narrowed as a window is dragged: once below 840 the cart column gives up its width.
    till.resize(700, 820);
    co_await shots::pause(200);
    till.resize(420, 820);
    co_await shots::pause(600);
    const bool narrow = shots::save(&till, args.picture(1));
    bool extra = true;
    // The chips and the shortcuts come as a pair: pictures 2 and 3 are made only when at least
    // four files are named. With two files, extra stays true and does not spoil the result.
    if (args.pictures.size() > 3) {
        till.resize(1280, 760);
        co_await shots::pause(300);
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        // sendEvent delivers the key before it returns and does not take ownership, so the event
        // may live on the stack.
        QApplication::sendEvent(till.searchField(), &f1);
        co_await shots::pause(600);
        extra = saveChips(args.picture(2)) && shots::save(&till, args.picture(3));
    }
    if (args.pictures.size() > 4) {
        // The big day is seeded only now, after the other pictures, so that its sums are not in
        // them; a second screen is then built over the new rows.
        seedBigDay();
        TillScreen big;
        ui::applyTheme(&big);
        big.resize(1280, 760);
        big.show();
        co_await shots::pause(600);
        auto* strip = big.findChild<QWidget*>(QStringLiteral("dayStrip"));
        // findChild gives null if no widget has that object name; the run then reports failure
        // instead of saving from a null pointer.
        extra = extra && strip && shots::save(strip, args.picture(4));
    }
    const bool saved = wide && narrow && extra;
    co_return saved;
}

}  // namespace

int main(int argc, char** argv) {
    return shots::run(argc, argv, shots::Layout(2), shoot);
}
