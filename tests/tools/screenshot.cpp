// Saves pictures of the tools hub and the bookings page for the documentation:
//     screenshot_tools <hub.png> <bookings.png> <jobs.png> <members.png>
// Run it on a real display (or under xvfb-run with QT_QPA_PLATFORM=xcb).
#include "core/clock.h"
#include "screens/tools/tool_bookings.h"
#include "screens/tools/tool_jobs.h"
#include "screens/tools/tool_members.h"
#include "screens/tools/tools_screen.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QApplication>
#include <QTimer>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

Json booking(const char* xid, const char* name, const char* room, const char* status, double amount,
             double balance) {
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5)
        return 2;
    ui::installTheme();
    support::SyncFixture fx;
    Json boot = support::bootstrapFor("w1");
    boot["features"] = Json::array({"bookings", "job_cards", "memberships", "parcels", "property",
                                    "production", "credit_sales"});
    boot["labels"] = Json::object({{"bookings", "Rooms"}});
    fx.load(std::string("w1"), std::nullopt, Json::object({{"name", "Ama"}}), boot);
    fx.server.on(
        apiPath("bookings/setup"),
        HttpReply::data(Json::object({{"labels", Json::object({{"bookings", "Rooms"}})}})));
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
    nav.setWindowTitle(QStringLiteral("Corvane"));
    nav.resize(1100, 700);
    nav.setHome(new ToolsScreen);
    nav.show();
    int code = 0;
    QTimer::singleShot(500, &app, [&] {
        code |= nav.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        nav.push<bool>(new BookingsScreen);
        QTimer::singleShot(1000, &app, [&] {
            code |= nav.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
            nav.pop();
            nav.push<bool>(new JobsScreen);
            QTimer::singleShot(1000, &app, [&] {
                code |= nav.grab().save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
                nav.pop();
                nav.push<bool>(new MembersScreen);
                QTimer::singleShot(1000, &app, [&] {
                    code |= nav.grab().save(QString::fromLocal8Bit(argv[4])) ? 0 : 1;
                    app.quit();
                });
            });
        });
    });
    app.exec();
    return code;
}
