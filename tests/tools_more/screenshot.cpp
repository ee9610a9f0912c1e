// Saves pictures of the parcels, production and rent pages for the documentation:
//     screenshot_tools_more <parcels.png> <production.png> <rent.png> [<parcel-form.png>]
#include "core/clock.h"
#include "screens/tools/tool_parcels.h"
#include "screens/tools/tool_production.h"
#include "screens/tools/tool_rent.h"
#include "support/shots/shots.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"

#include <QPushButton>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

// Builds one parcel of the list reply. A null rider leaves the rider_name key out altogether, as
// for PK-4821 and PK-4823; the route and the contents are fixed.
Json parcel(const char* xid, const char* code, const char* receiver, const char* status,
            const char* word, double price, double cod, const char* rider) {
    Json p = Json::object({{"xid", xid},
                           {"code", code},
                           {"status", status},
                           {"status_name", word},
                           {"receiver_name", receiver},
                           {"from", "Accra"},
                           {"to", "Kumasi"},
                           {"description", "Box of shoes"},
                           {"price", price},
                           {"cod_amount", cod}});
    if (rider)
        p["rider_name"] = rider;
    return p;
}

// Builds one recipe of the production setup. Margin, the empty item list and the active flag are
// fixed, so the recipes differ by product, yield, cost, stock and batches. Batches may be a
// fraction, as the 2.5 of the meat pie.
Json recipe(const char* xid, const char* product, double yield, const char* unit, double cost,
            double stock, double batches) {
    return Json::object({{"xid", xid},
                         {"product", product},
                         {"yield_qty", yield},
                         {"unit", unit},
                         {"unit_cost", cost},
                         {"margin", 35},
                         {"in_stock", stock},
                         {"can_make_batches", batches},
                         {"items", Json::array()},
                         {"active", true}});
}

// Builds one lease with a monthly rent of 450. Nothing is worked out here, so the caller must keep
// owed, overdue and paid consistent: two unpaid months make 900, one makes 450.
Json lease(const char* xid, const char* name, const char* unit, double owed, double overdue,
           const char* paid) {
    return Json::object({{"xid", xid},
                         {"tenant_name", name},
                         {"unit", unit},
                         {"property", "Palm Court"},
                         {"number", "L-1"},
                         {"rent", 450},
                         {"frequency", "monthly"},
                         {"paid_until", paid},
                         {"owed", owed},
                         {"overdue", overdue}});
}

// Takes the pictures in one run: the fake server gets its replies first, then the pages are pushed
// one after another, given time to load and saved. The arguments come by value, so the coroutine
// keeps its own copy across the pauses. The result is true only if no save failed.
QCoro::Task<bool> shoot(shots::Args args) {
    support::SyncFixture fx;
    Json boot = support::bootstrapFor("w1");
    boot["company"]["country"] = "GH";
    // The features of the three pages go into the bootstrap before load is given it.
    boot["features"] = Json::array({"parcels", "property", "production"});
    fx.load(std::string("w1"), std::nullopt, Json::object({{"name", "Ama"}}), boot);
    // The setup reply is empty, so the booking form in the optional fourth picture gets no price
    // lists, branches or payment modes from the server.
    fx.server.on(apiPath("parcels/setup"), HttpReply::data(Json::object()));
    fx.server.on(
        apiPath("parcels/list"),
        HttpReply::data(Json::object(
            {{"parcels", Json::array({parcel("1", "PK-4821", "Ama Mensah", "received", "Received",
                                             25, 0, nullptr),
                                      parcel("2", "PK-4822", "Kofi Boateng", "out_for_delivery",
                                             "With rider", 30, 350, "Kwame"),
                                      parcel("3", "PK-4823", "Efua Owusu", "at_branch",
                                             "Waiting here", 20, 0, nullptr)})},
             {"stats", Json::object({{"booked_today", 12},
                                     {"waiting_here", 4},
                                     {"incoming", 3},
                                     {"out_for_delivery", 5},
                                     {"fees_today", 480},
                                     {"cod_to_pay", 350}})}})));
    fx.server.on(
        apiPath("production/setup"),
        HttpReply::data(Json::object(
            {{"recipes", Json::array({recipe("r1", "Sugar bread", 24, "loaves", 3.2, 18, 6),
                                      recipe("r2", "Meat pie", 40, "pies", 4.75, 60, 2.5)})},
             {"runs", Json::array({Json::object({{"product", "Sugar bread"},
                                                 {"output_qty", 48},
                                                 {"number", "PR-118"},
                                                 {"at", "2026-12-16 07:40"},
                                                 {"by", "Esi"},
                                                 {"unit_cost", 3.2}}),
                                   Json::object({{"product", "Meat pie"},
                                                 {"output_qty", 38},
                                                 {"number", "PR-117"},
                                                 {"at", "2026-12-15 16:05"},
                                                 {"unit_cost", 4.75}})})}})));
    // The figures fit the leases below: the arrears of 900 are the overdue sum, as the 450 of the
    // second lease is owed but not yet overdue.
    fx.server.on(
        apiPath("property/overview"),
        HttpReply::data(Json::object(
            {{"stats", Json::object({{"tenants_late", 1},
                                     {"arrears", 900},
                                     {"due_this_month", 2700},
                                     {"collected_this_month", 1800},
                                     {"occupancy", 83},
                                     {"vacant", 1},
                                     {"ending_soon", 2}})},
             {"leases", Json::array({lease("1", "Ama Mensah", "Flat 1", 900, 900, "2026-10-31"),
                                     lease("2", "Kofi Boateng", "Flat 2", 450, 0, "2026-11-30"),
                                     lease("3", "Efua Owusu", "Flat 4", 0, 0, "2026-12-31")})}})));
    // Declared after the fixture and so destroyed before it: the pages go while the server they
    // talk to still exists.
    ui::Navigator nav;
    shots::show(nav, QSize(1100, 700), new QWidget);
    nav.push<bool>(new ParcelsScreen);
    co_await shots::pause(1000);
    bool saved = shots::save(&nav, args.picture(0));
    // The booking form is opened only when a fourth path was given. It has to happen before the
    // pop, while the parcels page with its button is still on top.
    if (args.pictures.size() > 3) {
        if (auto* book = nav.top()->findChild<QPushButton*>(QStringLiteral("new")))
            book->click();
        co_await shots::pause(300);
        // The save stands to the left of &&, so this picture is written even after an earlier one
        // failed, while that failure stays in the result.
        saved = shots::save(&nav, args.picture(3)) && saved;
    }
    nav.pop();
    nav.push<bool>(new ProductionScreen);
    co_await shots::pause(1000);
    saved = shots::save(&nav, args.picture(1)) && saved;
    nav.pop();
    nav.push<bool>(new RentScreen);
    co_await shots::pause(1000);
    co_return shots::save(&nav, args.picture(2)) && saved;
}

}  // namespace

// The 3 matches the three paths the usage line requires; shoot itself checks whether a fourth one
// came.
int main(int argc, char** argv) {
    return shots::run(argc, argv, shots::Layout(3).withoutOwnFolder(), shoot);
}
