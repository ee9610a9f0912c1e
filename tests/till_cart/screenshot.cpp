// Saves a picture of the wide till with a filled cart (a customer, a table, a promotion line
// and a sale discount) for the documentation:
//     screenshot_till_cart <till-cart.png> [width height]
// The till shows a seeded session in a temporary folder; its server address leads nowhere, so
// the promotion data stored with the sale stay as they are.
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/open_sales.h"
#include "screens/till/till_screen.h"
#include "support/samples.h"
#include "support/shots/shots.h"
#include "ui/theme.h"

#include <corvane/json.h>

#include <memory>

namespace {

using Json = nlohmann::ordered_json;

// Everything goes into the local store first: shoot loads the session and builds the till
// afterwards, so both find the company, the products and the open sales already there when they
// start.
void seed() {
    Json boot = Json::object();
    boot["company"] = support::kofiStores();
    boot["warehouse"] = Json::object({{"xid", "w1"}, {"name", "Kofi Stores, Osu"}});
    boot["features"] = Json::array({"tables"});
    boot["tables"] = Json::array({Json::object({{"name", "T4"}})});
    LocalDb::setJson(QStringLiteral("boot"), boot);
    LocalDb::setJson(QStringLiteral("user"),
                     Json::object({{"xid", "u1"}, {"name", "Kofi Boateng"}}));
    LocalDb::set(QStringLiteral("server"), QStringLiteral("http://127.0.0.1:9"));
    struct Row {
        const char* xid;
        const char* name;
        const char* category;
        double price;
        double stock;
    };
    const Row rows[] = {
        {"p1", "Cola 50cl", "Drinks", 6.5, 40},      {"p2", "Bread loaf", "Bakery", 12, 30},
        {"p3", "Jollof rice", "Kitchen", 35, 99},    {"p4", "Grilled tilapia", "Kitchen", 85, 12},
        {"p5", "Water 1.5l", "Drinks", 4, 96},       {"p6", "Kelewele", "Kitchen", 15, 50},
        {"p7", "Sobolo 50cl", "Drinks", 8, 24},      {"p8", "Meat pie", "Bakery", 10, 18},
        {"p9", "Fried plantain", "Kitchen", 12, 40}, {"p10", "Malt 33cl", "Drinks", 9.5, 60},
    };
    // The text made from the xid differs from row to row, "600p1" for the cola and "60" "0p10"
    // joined as "600p10" for the malt.
    for (const Row& r : rows) {
        support::insertProduct(r.xid, r.name, "single", r.price, r.stock, std::nullopt,
                               std::string("600") + r.xid, r.category);
    }
    // The index counts from 0 in rows, so line(2, 2) is two Jollof rice. The product is copied
    // into the line as the saved sale keeps it, apart from the row in the products table.
    const auto line = [&](int i, double qty) {
        const Row& r = rows[i];
        Json product = Json::object({{"xid", r.xid},
                                     {"name", r.name},
                                     {"product_type", "single"},
                                     {"category", r.category},
                                     {"price", r.price},
                                     {"stock", r.stock}});
        return Json::object({{"product", product}, {"qty", qty}, {"discount", 0}});
    };
    Json sale = Json::object();
    sale["no"] = 1;
    sale["customer"] = Json::object(
        {{"xid", "c1"}, {"name", "Ama Mensah"}, {"phone", "0244 555 010"}, {"due", 0}});
    sale["discount"] = 5;
    sale["table"] = "T4";
    sale["served_by"] = Json::object({{"xid", "u1"}, {"name", "Kofi Boateng"}});
    // The 2 equals the quantity of Jollof rice among the lines below; the other three lines have
    // no entry here.
    sale["kitchen"] = Json::object({{"p3", 2}});
    sale["coupon"] = "XMAS10";
    sale["promo_discount"] = 10;
    sale["promo_lines"] =
        Json::array({Json::object({{"name", "Christmas 10 off"}, {"amount", 10}})});
    // The lines come to 70 + 85 + 19.50 + 15 = 189.50; the promotion's 10 and the discount of 5
    // leave 174.50 to pay.
    sale["lines"] = Json::array({line(2, 2), line(3, 1), line(0, 3), line(5, 1)});
    Json other = Json::object({{"no", 2}, {"lines", Json::array({line(1, 1)})}});
    // The active sale is given by its place in tickets, counted from 0, not by its "no".
    Json record = Json::object({{"active", 0}, {"tickets", Json::array({sale, other})}});
    LocalDb::set(QString::fromLatin1(till::kOpenTicketsKey), QString::fromStdString(record.dump()));
}

// The session must have loaded before the till is built. The pause then gives the screen time to
// lay itself out, and till owns the widget until its picture is saved.
QCoro::Task<bool> shoot(shots::Args args) {
    seed();
    co_await Session::I().load();
    auto till = std::make_unique<TillScreen>();
    ui::applyTheme(till.get());
    till->resize(args.size);
    till->show();
    co_await shots::pause(1500);
    co_return shots::save(till.get(), args.picture(0));
}

}  // namespace

// This size holds when the command line gives no width and height.
int main(int argc, char** argv) {
    return shots::run(argc, argv, shots::Layout(1).sized(QSize(1280, 820)), shoot);
}
