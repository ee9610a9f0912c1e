// Saves pictures of the manage dashboard and the sales report for the documentation:
//     screenshot_manage_more <dashboard.png> <report.png> [<credit.png>]
// The credit sales page shows a big book of phones sold on credit: seven-figure sums. The pages
// show a seeded session against the fake server.
#include "core/clock.h"
#include "screens/manage/manage_credit.h"
#include "screens/manage/manage_report.h"
#include "screens/manage/manage_screen.h"
#include "support/samples.h"
#include "support/shots/shots.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

// Runs in one pass: seed the session, give the server its replies, then show one page after
// another in a single navigator and save a picture of each. The replies are set before the first
// page is shown, so that its load finds them. The result is true when all the pictures asked for
// were saved.
QCoro::Task<bool> shoot(shots::Args args) {
    support::SyncFixture fx;
    Json boot = support::bootstrapFor("w1");
    boot["company"] = support::kofiStores();
    boot["warehouse"] = Json::object({{"xid", "w1"}, {"name", "Kofi Stores, Osu"}});
    boot["features"] = Json::array({"bookings", "job_cards"});
    fx.load(std::string("w1"), std::nullopt, Json::object({{"name", "Ama Serwaa"}}), boot);
    // The day and the figures agree: 16 December is the last entry of per_day, and its 4862.5 is
    // also today's total and the sum of the three payment modes (2910.5 + 1702 + 250). Changing
    // one of these means changing the others, or the pictures contradict each other.
    Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(10, 30)));
    fx.server.on(apiPath("dashboard-today"), HttpReply::data(Json::parse(R"({
        "today": {"total": 4862.5, "count": 57}, "change_percent": 12.4,
        "outstanding_credit": 1320, "low_stock_count": 6, "open_tills": 2,
        "payments_by_mode": [{"name": "Cash", "amount": 2910.5}, {"name": "MoMo", "amount": 1702},
                             {"name": "Card", "amount": 250}],
        "top_products": [{"name": "Cola 50cl", "quantity": 48}, {"name": "Bread loaf", "quantity": 31},
                         {"name": "Rice 5kg", "quantity": 9}]})")));
    // The report adds up in three ways, to be kept in step when editing: the seven days, the three
    // payment modes and the two shops (18400 + 10016.75) all give 28416.75, and 221 + 121 sales
    // give 342.
    fx.server.on(apiPath("owner/report"), HttpReply::data(Json::parse(R"({
        "total": 28416.75, "count": 342, "owed": 1320,
        "per_day": [{"d": "2026-12-10", "t": 3650}, {"d": "2026-12-11", "t": 4120.5},
                    {"d": "2026-12-12", "t": 5230}, {"d": "2026-12-13", "t": 2980},
                    {"d": "2026-12-14", "t": 3415.25}, {"d": "2026-12-15", "t": 4158.5},
                    {"d": "2026-12-16", "t": 4862.5}],
        "by_payment": [{"name": "Cash", "a": 16210.25}, {"name": "MoMo", "a": 10886.5},
                       {"name": "Card", "a": 1320}],
        "by_shop": [{"name": "Osu", "n": 221, "t": 18400}, {"name": "Madina", "n": 121, "t": 10016.75}],
        "top_products": [{"name": "Cola 50cl", "q": 310, "t": 2015},
                         {"name": "Bread loaf", "q": 204, "t": 2448},
                         {"name": "Rice 5kg", "q": 61, "t": 7320}]})")));
    fx.server.on(apiPath("credit-sales/summary"), HttpReply::data(Json::parse(R"({
        "outstanding": 1234567.89, "overdue_amount": 245830.5, "due_next_7_days": 98450,
        "locked_devices": 12})")));
    // Takes info by value so that a freshly parsed object can be moved into the plan.
    const auto plan = [](const char* xid, const char* name, const char* device, Json info,
                         bool locked) {
        return Json::object({{"xid", xid},
                             {"customer_name", name},
                             {"device_name", device},
                             {"customer_phone", "024 555 0101"},
                             {"locked", locked},
                             {"status_info", std::move(info)}});
    };
    fx.server.on(
        apiPath("credit-sales/list"),
        HttpReply::data(Json::object(
            {{"plans", Json::array({plan("c1", "Ama Owusu", "Tecno Spark 20",
                                         Json::parse(R"({"balance": 1450.5, "days_overdue": 12,
                            "overdue_amount": 375.25, "next_due": {"amount": 150}})"),
                                         true),
                                    plan("c2", "Kwame Mensah-Bonsu", "Samsung Galaxy A15",
                                         Json::parse(R"({"balance": 2300, "days_overdue": 0,
                            "overdue_amount": 0, "next_due": {"amount": 250}})"),
                                         false),
                                    plan("c3", "Abena Pokuaa Asantewaa-Darko", "Infinix Hot 40i",
                                         Json::parse(R"({"balance": 980, "days_overdue": 3,
                            "overdue_amount": 120, "next_due": {"amount": 120}})"),
                                         false)})}})));
    // Declared after fx, so it is destroyed first: the navigator goes while the fixture still
    // exists.
    ui::Navigator nav;
    // Tall enough for the tiles and the best sellers under the figures.
    shots::show(nav, QSize(1100, 1240), new ManageScreen);
    co_await shots::pause(1000);
    bool saved = shots::save(&nav, args.picture(0));
    nav.resize(1100, 760);
    nav.push<bool>(new ReportScreen);
    co_await shots::pause(1000);
    // The save stands before && so that it runs even when the first picture failed; the other way
    // round, a failure there would skip this one.
    saved = shots::save(&nav, args.picture(1)) && saved;
    // The credit picture is optional: with two names given the coroutine ends here, before
    // picture(2) is asked for a name that was not passed.
    if (args.pictures.size() < 3)
        co_return saved;
    nav.resize(1100, 640);
    nav.push<bool>(new CreditScreen);
    co_await shots::pause(1000);
    co_return shots::save(&nav, args.picture(2)) && saved;
}

}  // namespace

int main(int argc, char** argv) {
    // The 2 matches the two pictures that shoot takes without looking at how many were named.
    return shots::run(argc, argv, shots::Layout(2).withoutOwnFolder(), shoot);
}
