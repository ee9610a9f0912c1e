// Saves pictures of the tools hub and the bookings page for the documentation:
//     screenshot_tools <hub.png> <bookings.png>
// Run it on a real display (or under xvfb-run with QT_QPA_PLATFORM=xcb).
#include "core/clock.h"
#include "screens/tools/tool_bookings.h"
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
    if (argc < 3)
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
            app.quit();
        });
    });
    app.exec();
    return code;
}
