// Saves pictures of the tools hub and the bookings page for the documentation:
//     screenshot_tools <hub.png> <bookings.png> <jobs.png> <members.png>
#include "core/clock.h"
#include "screens/tools/tool_bookings.h"
#include "screens/tools/tool_jobs.h"
#include "screens/tools/tool_members.h"
#include "screens/tools/tools_screen.h"
#include "support/shots/shots.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

// Fills a fake server with made-up bookings, jobs and members, opens the real tool pages in one
// navigator and saves four pictures of them. The record builders shape the list rows, and shoot()
// registers the replies before it shows a page, because a page asks for its data once it is
// pushed. Control then goes page by page: push, pause, save, pop, with the hub staying underneath.
// The picture numbers follow the command line: hub 0, bookings 1, jobs 2, members 3.
Json booking(const char* xid, const char* name, const char* room, const char* status, double amount,
             double balance) {
    // The deposit is worked out from the other two amounts so that a row adds up: 600 with 400
    // still owed shows a deposit of 200.
    return Json::object({{"xid", xid},
                         {"number", std::string("BK-10") + xid},
                         {"customer_name", name},
                         {"resource", room},
                         {"starts_at", "2026-12-16 14:00"},
                         {"ends_at", "2026-12-18 12:00"},
                         {"amount", amount},
                         {"deposit", amount - balance},
                         {"balance", balance},
                         {"status", status}});
}

// Gives true only if the four pictures were all saved; one that fails does not stop those after
// it.
QCoro::Task<bool> shoot(shots::Args args) {
    // Declared before the navigator, so it is destroyed after it and the server outlives the pages
    // that call it.
    support::SyncFixture fx;
    Json boot = support::bootstrapFor("w1");
    // Replaces the feature list of the bootstrap record, so it has to happen before load() is
    // given that record.
    boot["features"] = Json::array({"bookings", "job_cards", "memberships", "parcels", "property",
                                    "production", "credit_sales"});
    boot["labels"] = Json::object({{"bookings", "Rooms"}});
    fx.load(std::string("w1"), std::nullopt, Json::object({{"name", "Ama"}}), boot);
    fx.server.on(
        apiPath("bookings/setup"),
        HttpReply::data(Json::object({{"labels", Json::object({{"bookings", "Rooms"}})}})));
    // The stats are figures of their own and not sums of the rows: in_house is 5 although three
    // bookings are listed.
    fx.server.on(apiPath("bookings/list"),
                 HttpReply::data(Json::object(
                     {{"bookings",
                       Json::array({booking("1", "Ama Mensah", "Room 4", "checked_in", 900, 0),
                                    booking("2", "Kofi Boateng", "Room 2", "confirmed", 600, 400),
                                    booking("3", "Efua Owusu", "Suite", "pending", 1500, 1500)})},
                      {"stats", Json::object({{"arrivals", 2},
                                              {"departures", 1},
                                              {"in_house", 5},
                                              {"occupancy", 62.5},
                                              {"deposits_held", 1250}})}})));
    auto job = [](const char* xid, const char* item, const char* who, const char* status,
                  double total, double balance) {
        return Json::object({{"xid", xid},
                             {"number", std::string("J-20") + xid},
                             {"item", item},
                             {"customer_name", who},
                             {"identifier", "IMEI 3587"},
                             {"status", status},
                             {"priority", "normal"},
                             {"overdue", false},
                             {"total", total},
                             {"balance", balance}});
    };
    // An empty setup is enough here, as the pictures show lists and open no form that needs staff
    // or payment modes.
    fx.server.on(apiPath("jobs/setup"), HttpReply::data(Json::object()));
    fx.server.on(
        apiPath("jobs/list"),
        HttpReply::data(Json::object(
            {{"jobs", Json::array({job("1", "Phone", "Ama Mensah", "received", 250, 250),
                                   job("2", "Laptop", "Kofi Boateng", "in_progress", 900, 400),
                                   job("3", "Tablet", "Efua Owusu", "ready", 300, 0)})},
             {"stats", Json::object({{"open", 3},
                                     {"ready", 1},
                                     {"overdue", 1},
                                     {"collected_today", 2},
                                     {"uncollected_value", 650}})}})));
    auto member = [](const char* xid, const char* name, const char* state, double owes) {
        return Json::object({{"xid", xid},
                             {"name", name},
                             {"number", "M-1"},
                             {"plan", "Gold"},
                             {"ends_on", "2026-12-31"},
                             {"balance_due", owes},
                             {"state", state},
                             {"days_left", 4}});
    };
    fx.server.on(apiPath("memberships/setup"), HttpReply::data(Json::object()));
    fx.server.on(apiPath("memberships/list"),
                 HttpReply::data(Json::object(
                     {{"members", Json::array({member("1", "Abena Asante", "active", 0),
                                               member("2", "Yaw Darko", "expiring", 50),
                                               member("3", "Esi Quaye", "expired", 0)})},
                      {"stats", Json::object({{"active", 41},
                                              {"expiring", 3},
                                              {"visits_today", 17},
                                              {"owing", 50},
                                              {"new_this_month", 6}})}})));
    ui::Navigator nav;
    shots::show(nav, QSize(1100, 700), new ToolsScreen);
    // Suspending gives control back to the event loop, so that the page can be laid out and
    // painted before its picture is taken.
    co_await shots::pause(500);
    bool saved = shots::save(&nav, args.picture(0));
    nav.push<bool>(new BookingsScreen);
    co_await shots::pause(1000);
    // save() stands to the left of && so that it runs even after an earlier failure; the other way
    // round, a false result would skip this picture.
    saved = shots::save(&nav, args.picture(1)) && saved;
    // Popped before the next push, so that the next page also sits directly on the hub.
    nav.pop();
    nav.push<bool>(new JobsScreen);
    co_await shots::pause(1000);
    saved = shots::save(&nav, args.picture(2)) && saved;
    nav.pop();
    nav.push<bool>(new MembersScreen);
    co_await shots::pause(1000);
    co_return shots::save(&nav, args.picture(3)) && saved;
}

}  // namespace

int main(int argc, char** argv) {
    // The 4 goes with the picture indexes 0 to 3 used in shoot(); another picture means changing
    // both.
    return shots::run(argc, argv, shots::Layout(4).withoutOwnFolder(), shoot);
}
