// Saves pictures of the product list and the product form for the documentation:
//     screenshot_manage <products.png> <product-form.png> [width height]
// The pages show a seeded session in a temporary folder.
#include "core/session/session.h"
#include "core/store/db.h"
#include "screens/manage/manage_products.h"
#include "screens/manage/product_form.h"
#include "support/samples.h"
#include "support/shots/shots.h"
#include "ui/navigator.h"

#include <QLineEdit>

#include <corvane/json.h>

namespace {

using Json = nlohmann::ordered_json;

// Fills the local store with the boot data and eight products. It has to run before the session is
// loaded.
void seed() {
    Json boot = Json::object();
    boot["company"] = support::kofiStores();
    boot["categories"] = Json::array({Json::object({{"xid", "c1"}, {"name", "Drinks"}}),
                                      Json::object({{"xid", "c2"}, {"name", "Groceries"}})});
    LocalDb::setJson(QStringLiteral("boot"), boot);
    struct Row {
        const char* xid;
        const char* name;
        const char* type;
        double price;
        double stock;
        double alert;  // negative: none
    };
    const Row rows[] = {
        {"p1", "Cola 50cl", "single", 6.5, 4, 10},     {"p2", "Bread loaf", "single", 12, 30, -1},
        {"p3", "Delivery", "service", 15, 0, -1},      {"p4", "Eggs (crate)", "variable", 65, 3, 5},
        {"p5", "Rice 5kg", "single", 120, 18, -1},     {"p6", "Sugar 1kg", "single", 14.5, 2, -1},
        {"p7", "Tea bags 50", "single", 22.75, 40, 8}, {"p8", "Water 1.5l", "single", 4, 96, 24},
    };
    // A negative alert stands for no level of the product's own and is passed on as nullopt. The
    // barcode is made from the xid, for example 600p1.
    for (const Row& r : rows) {
        support::insertProduct(r.xid, r.name, r.type, r.price, r.stock,
                               r.alert < 0 ? std::nullopt : std::optional<double>(r.alert),
                               std::string("600") + r.xid, "Groceries");
    }
}

QCoro::Task<bool> shoot(shots::Args args) {
    seed();
    // Loads the session from what seed() stored, so the order of the two matters.
    co_await Session::I().load();
    ui::Navigator nav;
    shots::show(nav, args.size, new QWidget);
    auto* list = new ProductsScreen(false);
    (void)nav.push<bool>(list);
    // Gives the event loop half a second to lay out and paint the page before it is saved.
    co_await shots::pause(500);
    const bool listSaved = shots::save(&nav, args.picture(0));

    // The list is in name order, so this is "Bread loaf", not the first row seeded.
    Json row = list->products().front();
    auto* form = new ProductEditScreen(row);
    (void)nav.push<bool>(form);
    // The form opens with an empty cost for a listed product, so one is filled in for the picture.
    if (auto* cost = form->findChild<QLineEdit*>(QStringLiteral("cost")))
        cost->setText(QStringLiteral("4.80"));
    co_await shots::pause(500);
    const bool formSaved = shots::save(&nav, args.picture(1));
    // A failed first picture does not stop the second, but either failure makes the result false.
    const bool saved = listSaved && formSaved;
    co_return saved;
}

}  // namespace

// The layout asks for two pictures, in the order that picture(0) and picture(1) use.
int main(int argc, char** argv) {
    return shots::run(argc, argv, shots::Layout(2).sized(QSize(1000, 700)), shoot);
}
