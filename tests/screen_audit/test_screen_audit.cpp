// Every screen, sheet and dialog read as shop staff meet it at a big shop's values (seven-figure
// amounts, 60-character names, thirty open sales), at 1280x720 and at 420x800 (and, in a run of
// its own, at a scale of 1.5): no label or button text cut off instead of fitting or ending in
// an ellipsis, no two sibling controls drawn over one another, no control without words for a
// screen reader, no list or form that a finger cannot drag. A failure names the screen and the
// widget.

#include "core/clock.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/open_sales.h"
#include "screens/checkout/pay_sheet.h"
#include "screens/checkout/receipt_dialog.h"
#include "screens/checkout/returns.h"
#include "screens/checkout/sales_screen.h"
#include "screens/checkout/till_session_screen.h"
#include "screens/login_screen.h"
#include "screens/manage/manage_credit.h"
#include "screens/manage/manage_products.h"
#include "screens/manage/manage_report.h"
#include "screens/manage/manage_screen.h"
#include "screens/manage/product_form.h"
#include "screens/settings/settings_screen.h"
#include "screens/till/till_screen.h"
#include "screens/till/till_status.h"
#include "screens/tools/tool_bookings.h"
#include "screens/tools/tool_jobs.h"
#include "screens/tools/tool_members.h"
#include "screens/tools/tool_parcels.h"
#include "screens/tools/tool_production.h"
#include "screens/tools/tool_rent.h"
#include "screens/tools/tools_screen.h"
#include "support/fake_channel.h"
#include "support/painted_texts.h"
#include "support/screen_checks.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/record_list.h"
#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

// Sixty characters each.
const char* const kShop = "Kwame Nkrumah Circle General Merchandise & Provisions Stores";
// Used both for the shop that is signed in and for a booking's resource, a lease's property and
// the table of the stored sale, so a change of its length reaches those screens too.
const char* const kBranch = "Kwame Nkrumah Circle Branch, Ring Road Central, Accra Ghana";
// Besides customers, tenants and riders this also names a payment mode in the scripted replies,
// which puts a long text on the small controls that offer the modes.
const char* const kPerson = "Nana Akosua Agyemang-Boateng Owusu-Ansah of Kumasi Asokwa";
// Also serves as the name of a category, a membership plan and a lease's unit. insertProducts()
// takes its first 57 characters, so a shorter text here would shorten the product names made
// there.
const char* const kProduct = "Premium Long Grain Jasmine Rice, Imported Thai Quality 25kg";
// The base of the large amounts: the outbox sales come to twice this, 2469135.78, the owner's
// report to thirty times this, 37037036.70, and the closing report shows it with a minus sign. The
// closing report types the same figure as text, so the two have to be changed together.
constexpr double kBig = 1234567.89;

// Starts from the fixture's bootstrap for shop w1 and replaces the parts that put words or choices
// on the screens. The xid w1 has to match the one signIn() passes to load(), or the session and
// the data would speak of different shops.
Json longBoot() {
    Json boot = support::bootstrapFor("w1");
    // The currency symbol set here is the one the test later passes to symbolsOutsideFields(), so
    // a new symbol has to be changed in both places or that check would look for a text no screen
    // shows.
    boot["company"] =
        Json::object({{"name", kShop},
                      {"phone", "0302000000"},
                      {"currency", Json::object({{"symbol", "GH₵"}, {"code", "GHS"}})}});
    boot["warehouse"] = Json::object({{"xid", "w1"}, {"name", kBranch}, {"phone", "0302000000"}});
    // Two shops rather than one, so that a screen which offers a choice of shop has something to
    // choose between, the second with a name as long as the first.
    boot["warehouses"] = Json::array({Json::object({{"xid", "w1"}, {"name", kBranch}}),
                                      Json::object({{"xid", "w2"}, {"name", kShop}})});
    // Cash comes first on purpose of use: the receipt dialog's steps press the button named mode0
    // and expect the cash mode behind it. Moving another mode to the front would change what that
    // case pays with.
    boot["payment_modes"] = Json::parse(R"([
        {"xid": "pm-cash", "name": "Cash", "mode_type": "cash"},
        {"xid": "pm-momo", "name": "Mobile money", "mode_type": "momo"},
        {"xid": "pm-card", "name": "Card", "mode_type": "card"}])");
    boot["walk_in_customer"] = Json::object({{"xid", "walk-1"}, {"name", "Walk-in"}});
    // The names equal the category texts that insertProducts() writes, since products hold the
    // category by name. The single & matters as well: Qt reads it in a button's text as the mark
    // of a shortcut key, so a name that is not escaped loses it on the button.
    boot["categories"] = Json::array({Json::object({{"xid", "c1"}, {"name", kProduct}}),
                                      Json::object({{"xid", "c2"}, {"name", "Beer & Malt"}})});
    // Turns on the optional features whose screens are opened below, so that what depends on them
    // is audited as present rather than skipped.
    boot["features"] =
        Json::array({"bookings", "job_cards", "memberships", "parcels", "property", "production",
                     "credit_sales", "device_lock", "tables", "commission"});
    // An administrator, so that screens which show more to one are read in their fuller form.
    boot["me"] = Json::object({{"is_admin", true}});
    return boot;
}

// Fills the store with p0 to p39. Other helpers count on these: till() adds the first four
// products it is given, bigSale() names p0 to p2, the stored sale names p0 to p12, and the product
// form loads p0.
void insertProducts() {
    // Each name is the first 57 characters of kProduct and a number from 100 to 139, sixty
    // characters that differ only at the end: p0 ends in 25100 and p39 in 25139. Even rows fall in
    // the long category and odd rows in Beer & Malt, twenty each, and the stock stays far above
    // the alert level of 5.
    for (int i = 0; i < 40; ++i)
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, item_code, product_type, category, price, stock, "
            "low_alert) VALUES (?, ?, ?, 'single', ?, ?, ?, 5)",
            {"p" + std::to_string(i), std::string(kProduct).substr(0, 57) + std::to_string(100 + i),
             "6001234567" + std::to_string(100 + i), i % 2 ? std::string("Beer & Malt") : kProduct,
             kBig + i, 1234567.0 - i});
}

// Sales of today in the outbox, done, waiting and refused, with long receipts.
void insertSales() {
    // One line shared by the thirty receipts, each of which holds it twice, so that the two line
    // totals of kBig add up to the receipt's total of 2 * kBig. The quantity is a fraction, which
    // takes more room than a whole number.
    const Json line =
        Json::object({{"name", kProduct}, {"qty", 12.5}, {"price", 98765.43}, {"total", kBig}});
    // The status goes round in threes: sale-0 is done, sale-1 waiting, sale-2 refused, sale-3 done
    // again, which gives ten of each.
    for (int i = 0; i < 30; ++i) {
        // The columns below follow the same remainder and have to stay in step with it: an invoice
        // number goes only with a done sale, an error text only with a refused one, and the others
        // get an empty database value.
        const char* status = i % 3 == 0 ? "done" : i % 3 == 1 ? "waiting" : "error";
        // The JSON is stored as text in the receipt column, so a sale's details can be drawn from
        // the outbox row without asking the server.
        Json receipt = Json::object(
            {{"shop", kShop},
             {"phone", ""},
             {"date", "16 Dec 2026, 09:30"},
             {"lines", Json::array({line, line})},
             {"tax", 0.0},
             {"discount", 0.0},
             {"total", 2 * kBig},
             {"payments", Json::array({Json::object({{"name", "Cash"}, {"amount", 2 * kBig}})})},
             {"change", 0.0},
             {"due", 0},
             {"customer", kPerson},
             {"customer_phone", ""},
             {"cashier", kPerson},
             {"offline", false},
             {"ref", "3F2A9C1E"}});
        // Sale i is dated i minutes before the clock's time. With the clock fixed at 18:30 they
        // run from 18:30 back to 18:01 on one day; a fixed time within half an hour after midnight
        // would push some of them into the day before.
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, receipt) "
            "VALUES (?, ?, '{}', ?, ?, ?, ?, ?)",
            {QStringLiteral("sale-%1").arg(i),
             Clock::now().addSecs(-60 * i).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
             2 * kBig, status,
             i % 3 == 2 ? db::Value("Not enough stock of " + std::string(kProduct) + " left")
                        : db::Value(),
             i % 3 == 0 ? db::Value("SALE-12345678" + std::to_string(i)) : db::Value(),
             QString::fromStdString(receipt.dump())});
    }
}

// Shared by the reply for the current till and by the closing report, so the two show the same
// figures. The amounts are picked for their width and are not meant to add up.
Json summary() {
    return Json::object(
        {{"opening_float", kBig},
         {"sales_count", 123456},
         {"sales_total", kBig},
         {"payments_by_mode",
          Json::array({Json::object({{"name", "Cash"}, {"amount", kBig}}),
                       Json::object({{"name", "Mobile money"}, {"amount", kBig}})})},
         {"cash_in", kBig},
         {"cash_out", kBig},
         {"cash_refunds", kBig},
         {"expected_cash", kBig}});
}

// Scripts the replies for the till, the dashboard, the owner's report, bookings, jobs and
// memberships. The replies are fixed data, so a screen that loads twice gets the same content, and
// signIn() puts them in place before the session loads.
void scriptServer(support::FakeServer& server) {
    // The till has to be reported as open, with a register and a summary, for the till session
    // screen to have figures to show and a close button for the closing report to press.
    server.on(apiPath("pos/till/current"),
              HttpReply::data(
                  Json::object({{"register", Json::object({{"id", 1}})}, {"summary", summary()}})));
    // The change is a negative figure of four digits with a decimal, so the sign, the digits and
    // the percent mark all have to fit where a small number usually stands.
    server.on(apiPath("dashboard-today"),
              HttpReply::data(Json::object(
                  {{"today", Json::object({{"total", kBig}, {"count", 123456}})},
                   {"change_percent", -1234.5},
                   {"outstanding_credit", kBig},
                   {"low_stock_count", 123456},
                   {"open_tills", 1234},
                   {"payments_by_mode",
                    Json::array({Json::object({{"name", kPerson}, {"amount", kBig}})})},
                   {"top_products",
                    Json::array({Json::object({{"name", kProduct}, {"quantity", 1234567}})})}})));
    // Thirty days of November 2026, from 2026-11-01 to 2026-11-30; the day is padded to two digits
    // to keep the dates in ISO form. The amounts fall by 1000 a day, from 1233567.89 to
    // 1204567.89, so the bars or rows of a chart differ but stay seven figures wide.
    Json days = Json::array();
    for (int d = 1; d <= 30; ++d)
        days.push_back(Json::object(
            {{"d", QStringLiteral("2026-11-%1").arg(d, 2, 10, QLatin1Char('0')).toStdString()},
             {"t", kBig - d * 1000}}));
    // The total is an eight-figure amount, wider than the other amounts of this reply, since it
    // stands for thirty days of about kBig.
    server.on(
        apiPath("owner/report"),
        HttpReply::data(Json::object(
            {{"total", kBig * 30},
             {"count", 1234567},
             {"owed", kBig},
             {"per_day", days},
             {"by_payment", Json::array({Json::object({{"name", kPerson}, {"a", kBig}})})},
             {"by_shop",
              Json::array({Json::object({{"name", kBranch}, {"n", 123456}, {"t", kBig}})})},
             {"top_products",
              Json::array({Json::object({{"name", kProduct}, {"q", 1234567}, {"t", kBig}})})}})));
    // Even bookings are confirmed and odd ones checked in, so both states are drawn in one list.
    // The first card, which the bookings sheet opens, is therefore a confirmed one. The balance is
    // the amount less the deposit of 1000.
    const auto booking = [](int i) {
        return Json::object({{"xid", std::to_string(i)},
                             {"number", "BK-1234567" + std::to_string(i)},
                             {"customer_name", kPerson},
                             {"resource", kBranch},
                             {"starts_at", "2026-12-16 14:00"},
                             {"ends_at", "2026-12-18 12:00"},
                             {"amount", kBig},
                             {"deposit", 1000},
                             {"balance", kBig - 1000},
                             {"status", i % 2 ? "checked_in" : "confirmed"}});
    };
    Json bookings = Json::array();
    // Twelve tall cards give the list more than a small window holds, which the check for dragging
    // by finger needs in order to have something to scroll.
    for (int i = 0; i < 12; ++i)
        bookings.push_back(booking(i));
    // The form for a new booking needs a resource to offer and a mode to take the deposit with, so
    // the setup reply carries one of each.
    server.on(apiPath("bookings/setup"),
              HttpReply::data(Json::object(
                  {{"resources", Json::array({Json::object({{"xid", "r1"},
                                                            {"name", kBranch},
                                                            {"rate", kBig},
                                                            {"rate_unit", "night"},
                                                            {"active", true}})})},
                   {"payment_modes",
                    Json::array({Json::object({{"xid", "pm-cash"}, {"name", "Cash"}})})}})));
    server.on(apiPath("bookings/list"),
              HttpReply::data(Json::object({{"bookings", bookings},
                                            {"stats", Json::object({{"arrivals", 123456},
                                                                    {"departures", 123456},
                                                                    {"in_house", 123456},
                                                                    {"occupancy", 100},
                                                                    {"deposits_held", kBig}})}})));
    Json jobs = Json::array();
    // Status and lateness vary on their own: job 0 is ready and overdue, job 1 in progress and on
    // time, job 3 in progress and overdue. Together the twelve cover the four pairings, so each
    // mix of marks on a card gets drawn.
    for (int i = 0; i < 12; ++i)
        jobs.push_back(Json::object({{"xid", std::to_string(i)},
                                     {"number", "J-1234567" + std::to_string(i)},
                                     {"item", kProduct},
                                     {"customer_name", kPerson},
                                     {"identifier", "IMEI 358712345678901"},
                                     {"status", i % 2 ? "in_progress" : "ready"},
                                     {"priority", "urgent"},
                                     {"overdue", i % 3 == 0},
                                     {"total", kBig},
                                     {"balance", kBig}}));
    // Used by the setup replies of both jobs and memberships. The second mode has a person's long
    // name, so the control that offers the modes has to shorten or wrap it.
    const Json modes = Json::array({Json::object({{"xid", "pm-cash"}, {"name", "Cash"}}),
                                    Json::object({{"xid", "pm-momo"}, {"name", kPerson}})});
    server.on(apiPath("jobs/setup"), HttpReply::data(Json::object({{"payment_modes", modes}})));
    server.on(
        apiPath("jobs/list"),
        HttpReply::data(Json::object({{"jobs", jobs},
                                      {"stats", Json::object({{"open", 123456},
                                                              {"ready", 123456},
                                                              {"overdue", 123456},
                                                              {"collected_today", 123456},
                                                              {"uncollected_value", kBig}})}})));
    Json members = Json::array();
    // Members alternate between expiring and active, starting with expiring, and each owes kBig,
    // so a card has a state, a date and a debt to fit in at once.
    for (int i = 0; i < 12; ++i)
        members.push_back(Json::object({{"xid", std::to_string(i)},
                                        {"name", kPerson},
                                        {"number", "M-1234567" + std::to_string(i)},
                                        {"plan", kProduct},
                                        {"ends_on", "2026-12-31"},
                                        {"balance_due", kBig},
                                        {"state", i % 2 ? "active" : "expiring"},
                                        {"days_left", 4}}));
    server.on(
        apiPath("memberships/setup"),
        HttpReply::data(Json::object(
            {{"payment_modes", modes},
             {"plans",
              Json::array({Json::object(
                  {{"xid", "pl1"}, {"name", kProduct}, {"price", kBig}, {"active", true}})})}})));
    server.on(
        apiPath("memberships/list"),
        HttpReply::data(Json::object({{"members", members},
                                      {"stats", Json::object({{"active", 123456},
                                                              {"expiring", 123456},
                                                              {"visits_today", 123456},
                                                              {"owing", kBig},
                                                              {"new_this_month", 123456}})}})));
}

// Carries on from scriptServer() with credit sales, returns, parcels, production and rent. The two
// cover separate paths, so their order does not matter, but both have to run before a screen asks.
void scriptMoreServer(support::FakeServer& server) {
    Json plans = Json::array();
    // Every second plan is locked, starting with the first, so locked and unlocked devices stand
    // side by side. Each is overdue by three-digit days and a seven-figure amount.
    for (int i = 0; i < 8; ++i)
        plans.push_back(Json::object(
            {{"xid", "c" + std::to_string(i)},
             {"customer_name", kPerson},
             {"device_name", kProduct},
             {"customer_phone", "024 555 0101"},
             {"locked", i % 2 == 0},
             {"status_info", Json::object({{"balance", kBig},
                                           {"days_overdue", 123},
                                           {"overdue_amount", kBig},
                                           {"next_due", Json::object({{"amount", kBig}})}})}}));
    server.on(apiPath("credit-sales/summary"),
              HttpReply::data(Json::object({{"outstanding", kBig},
                                            {"overdue_amount", kBig},
                                            {"due_next_7_days", kBig},
                                            {"locked_devices", 123456}})));
    server.on(apiPath("credit-sales/list"), HttpReply::data(Json::object({{"plans", plans}})));
    Json items = Json::array();
    // The figures agree with one another: 1234 sold less 12 returned leaves 1222 that can still
    // come back. Keep that when changing them, as a dialog may limit what can be typed by the
    // returnable count.
    for (int i = 0; i < 6; ++i)
        items.push_back(Json::object({{"item_xid", "i" + std::to_string(i)},
                                      {"name", kProduct},
                                      {"sold", 1234},
                                      {"returned", 12},
                                      {"returnable", 1222},
                                      {"unit_refund", kBig}}));
    // The invoice number equals the one openReturn() asks for. The order belongs to a named
    // customer and not to a walk-in, so the long customer name is part of what the dialog has to
    // lay out.
    server.on(
        apiPath("pos/return/lookup"),
        HttpReply::data(Json::object({{"order", Json::object({{"invoice_number", "SALE-1234567890"},
                                                              {"customer", kPerson},
                                                              {"total", kBig},
                                                              {"is_walk_in", false}})},
                                      {"items", items}})));
    Json parcels = Json::array();
    // Each parcel has a sender's shop, a receiver's shop, a receiver, a rider, a fee and cash to
    // collect, the fullest card the scripted fields allow.
    for (int i = 0; i < 8; ++i)
        parcels.push_back(Json::object({{"xid", std::to_string(i)},
                                        {"code", "PK-1234567" + std::to_string(i)},
                                        {"status", "out_for_delivery"},
                                        {"status_name", "With rider"},
                                        {"receiver_name", kPerson},
                                        {"from", kBranch},
                                        {"to", kShop},
                                        {"description", kProduct},
                                        {"price", kBig},
                                        {"cod_amount", kBig},
                                        {"rider_name", kPerson}}));
    server.on(apiPath("parcels/setup"),
              HttpReply::data(Json::object(
                  {{"payment_modes",
                    Json::array({Json::object({{"xid", "pm-cash"}, {"name", "Cash"}})})}})));
    server.on(apiPath("parcels/list"),
              HttpReply::data(Json::object({{"parcels", parcels},
                                            {"stats", Json::object({{"booked_today", 123456},
                                                                    {"waiting_here", 123456},
                                                                    {"incoming", 123456},
                                                                    {"out_for_delivery", 123456},
                                                                    {"fees_today", kBig},
                                                                    {"cod_to_pay", kBig}})}})));
    Json recipes = Json::array();
    Json runs = Json::array();
    // Recipes and runs are filled in the same loop because the production screen gets both from
    // one reply, unlike the other tools, which have a setup reply and a list reply.
    for (int i = 0; i < 6; ++i) {
        recipes.push_back(Json::object({{"xid", "r" + std::to_string(i)},
                                        {"product", kProduct},
                                        {"yield_qty", 123456},
                                        {"unit", "loaves"},
                                        {"unit_cost", kBig},
                                        {"margin", 35},
                                        {"in_stock", 1234567},
                                        {"can_make_batches", 123456},
                                        {"items", Json::array()},
                                        {"active", true}}));
        runs.push_back(Json::object({{"product", kProduct},
                                     {"output_qty", 1234567},
                                     {"number", "PR-1234567" + std::to_string(i)},
                                     {"at", "2026-12-16 07:40"},
                                     {"by", kPerson},
                                     {"unit_cost", kBig}}));
    }
    server.on(apiPath("production/setup"),
              HttpReply::data(Json::object({{"recipes", recipes}, {"runs", runs}})));
    Json leases = Json::array();
    // Each tenant is behind: rent is paid until the end of October while the clock stands at 16
    // December, and both the owed and the overdue amounts are set.
    for (int i = 0; i < 8; ++i)
        leases.push_back(Json::object({{"xid", std::to_string(i)},
                                       {"tenant_name", kPerson},
                                       {"unit", kProduct},
                                       {"property", kBranch},
                                       {"number", "L-1234567" + std::to_string(i)},
                                       {"rent", kBig},
                                       {"frequency", "monthly"},
                                       {"paid_until", "2026-10-31"},
                                       {"owed", kBig},
                                       {"overdue", kBig}}));
    server.on(apiPath("property/overview"),
              HttpReply::data(Json::object({{"stats", Json::object({{"tenants_late", 123456},
                                                                    {"arrears", kBig},
                                                                    {"due_this_month", kBig},
                                                                    {"collected_this_month", kBig},
                                                                    {"occupancy", 100},
                                                                    {"vacant", 123456},
                                                                    {"ending_soon", 123456}})},
                                            {"leases", leases}})));
}

// A plain function rather than a lambda with captures: a coroutine keeps its own copies of its
// parameters, while captures would go with the lambda. QCoro tasks start at once, so the dialog
// opens although the caller drops the returned task and waits for the widget instead.
QCoro::Task<void> openReturn(QWidget* owner) {
    co_await ReturnDialog::open(owner, QStringLiteral("SALE-1234567890"));
}

// The modes are taken by value so that they live in the coroutine's own frame. The caller's list
// goes out of scope while the dialog is still waiting for an answer, and a reference to it would
// dangle.
QCoro::Task<void> openPayment(QWidget* owner, Json modes) {
    co_await tools::askPayment(owner, std::move(modes), kBig, QStringLiteral("Record payment"),
                               QStringLiteral("Record payment"));
}

// A ticket of three lines, three units each at kBig, which comes to 9 * 1234567.89 = 11111111.01.
// It is built directly, without a till, so the pay sheet and the receipt dialog can open over a
// bare window.
SaleInput bigSale() {
    TicketInit init;
    for (int i = 0; i < 3; ++i)
        init.lines.append(CartLine(Json::object({{"xid", "p" + std::to_string(i)},
                                                 {"name", kProduct},
                                                 {"product_type", "single"},
                                                 {"unit_xid", "u1"},
                                                 {"price", kBig},
                                                 {"stock", 20}}),
                                   3));
    init.customer = Json::object({{"xid", "c1"}, {"name", kPerson}, {"phone", "0244123456"}});
    return SaleInput::fromTicket(Ticket(1, std::move(init)));
}

// Finds a descendant by type and object name, passing over hidden ones, since pages and layouts
// may hold several widgets of one name. isVisibleTo() asks whether the widget would show if root
// did, so it also works before root is on the screen. Root itself is not searched, and nullptr
// means that no match is showing.
template <typename T>
T* shownChild(QWidget* root, const QString& name) {
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisibleTo(root))
            return w;
    return nullptr;
}

// How many of the cart's lines are wholly in its list's view.
int wholeCartLines(QWidget* root) {
    // A cart that is missing or folded away counts as showing no lines, so the caller reports it
    // as too few instead of passing over it.
    auto* list = root->findChild<QAbstractScrollArea*>(QStringLiteral("cartLines"));
    if (!list || !list->isVisible())
        return 0;
    int n = 0;
    // The pattern is tied at both ends, so line3 counts but a child named line3 with more text
    // after it does not. Without that the parts of one line would be counted as lines of their
    // own.
    for (QWidget* line :
         list->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^line\\d+$")))) {
        const QRect r(line->mapTo(list->viewport(), QPoint(0, 0)), line->size());
        n += line->isVisible() && list->viewport()->rect().contains(r);
    }
    return n;
}

// A parent product with sizes of long names, each with its stock and price.
void insertVariants() {
    // The parent is of type variable with a stock of 0, and the three sizes point at it by
    // parent_xid. Run this before the till opens, because the test looks for v among the products
    // the till has loaded.
    LocalDb::open().execute(
        "INSERT INTO products (xid, name, item_code, product_type, category, price, stock) "
        "VALUES ('v', ?, 'V1', 'variable', ?, ?, 0)",
        {std::string(kProduct), std::string(kProduct), kBig});
    for (int i = 0; i < 3; ++i)
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, item_code, product_type, category, price, stock, "
            "parent_xid) VALUES (?, ?, ?, 'single', ?, ?, ?, 'v')",
            {"v" + std::to_string(i),
             std::string(kProduct) + " - Extra Large Family Size, Jasmine Gold " +
                 std::to_string(i),
             "V1" + std::to_string(i), std::string(kProduct), kBig + i, 1234567.0});
}

// Takes both the name of the page and the name of one entry, because the cases are called after
// either: "bookings sheet" is cut to bookings and "booking form" to booking. A name it does not
// know gives nullptr, which open() passes on and the test reports as a failure. The new page has
// no parent until navWith() pushes it.
tools::ToolListPage* toolPage(const QString& tool) {
    if (tool == QLatin1String("bookings") || tool == QLatin1String("booking"))
        return new BookingsScreen;
    if (tool == QLatin1String("jobs") || tool == QLatin1String("job"))
        return new JobsScreen;
    if (tool == QLatin1String("members") || tool == QLatin1String("membership"))
        return new MembersScreen;
    if (tool == QLatin1String("parcels") || tool == QLatin1String("parcel"))
        return new ParcelsScreen;
    if (tool == QLatin1String("rent"))
        return new RentScreen;
    return nullptr;
}

// Looks through the whole window and not just the given widget, so a till or a sales screen lying
// under the one on show also has to finish. A window that holds neither counts as loaded.
bool loaded(QWidget* page) {
    for (SalesScreen* s : page->window()->findChildren<SalesScreen*>())
        if (s->loading())
            return false;
    for (TillScreen* s : page->window()->findChildren<TillScreen*>())
        if (s->loading())
            return false;
    return true;
}

}  // namespace

// Each data row is one screen at one size. open() signs in to a fresh store and fake server,
// drives the real widgets to the state the name calls for and hands back the widget to read; the
// test then runs the checks over it and gathers what they find. cleanup() takes everything down
// again, so no row depends on the one before. A new screen needs a name in the data list and a
// branch in open().
class ScreenAuditTest : public QObject {
    Q_OBJECT

    std::unique_ptr<support::SyncFixture> m_fx;
    // The channels are built on the messenger that m_fx owns or holds, so they have to go before
    // it. Declared after it, they are destroyed first by the language's own order, and cleanup()
    // keeps the same order by hand.
    std::unique_ptr<support::FakeChannel> m_share;
    // Takes the requests to open something outside the program, which signIn() answers with false.
    std::unique_ptr<support::FakeChannel> m_launcher;
    // Holds the window of the cases that show a page or the till; the cases that need just a bare
    // window use m_window instead.
    std::unique_ptr<ui::Navigator> m_nav;
    std::unique_ptr<QWidget> m_window;

    // The waits that ran out, by the line of the audit that waited: a screen that never
    // settled is a finding, never read as it happened to stand.
    QStringList m_stuck;
    // Notes a wait that ran out and lets the case go on, so the other checks still run on what is
    // there and the report holds both. The notes end up at the head of the test's findings.
    bool settled(bool ok, int line) {
        if (!ok)
            m_stuck << QStringLiteral("the wait at line %1 ran out").arg(line);
        return ok;
    }

    // Order matters here. The replies are scripted before load(), so that what the session asks
    // for while loading is already answered, and the clock is fixed before insertSales(), which
    // dates its rows by it. The rows are added last, to the store of the session that has just
    // loaded.
    void signIn() {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        scriptServer(m_fx->server);
        scriptMoreServer(m_fx->server);
        m_share = std::make_unique<support::FakeChannel>(m_fx->messenger,
                                                         QString::fromLatin1(channels::kShare));
        m_launcher = std::make_unique<support::FakeChannel>(
            m_fx->messenger, QString::fromLatin1(channels::kUrlLauncher));
        // Tells the caller that nothing was opened, so a press on a link during the audit does not
        // leave the program.
        m_launcher->on("launch", [](const Json&) { return Json(false); });
        // A fixed evening hour keeps dates, late marks and the sales of today the same whenever
        // the test is run. It lies after the times in the receipts and on the day of the first
        // booking's start.
        Clock::setFixed(QDateTime(QDate(2026, 12, 16), QTime(18, 30)));
        m_fx->load(
            "w1", std::nullopt,
            Json::object({{"xid", "u1"},
                          {"name", kPerson},
                          {"email", "nana.akosua.agyemang-boateng@kwame-nkrumah-circle.example"}}),
            longBoot());
        insertProducts();
        insertSales();
    }

    // Shows the page as staff would reach it, pushed over a home page, so that it is laid out with
    // a way back. The size is set before the window is shown, which makes the first layout the one
    // the case asks for. Answers the navigator, so the checks read the window and not just the
    // page.
    QWidget* navWith(QWidget* page, QSize size) {
        m_nav = std::make_unique<ui::Navigator>();
        m_nav->setHome(new QWidget);
        m_nav->resize(size);
        m_nav->show();
        settled(QTest::qWaitForWindowExposed(m_nav.get()), __LINE__);
        (void)m_nav->push<bool>(page);
        return m_nav.get();
    }

    // One sale with everything a cart shows: a customer, a table, a discount, a coupon and a
    // promotion, over long lines; read by the till when it opens.
    static void storeFilledSale() {
        // Each product is stored whole inside the sale's line, with its price and stock, under the
        // xids that insertProducts() uses, so line i and product i match.
        const auto line = [](int i, double qty) {
            return Json::object({{"product", Json::object({{"xid", "p" + std::to_string(i)},
                                                           {"name", kProduct},
                                                           {"product_type", "single"},
                                                           {"category", kProduct},
                                                           {"price", kBig},
                                                           {"stock", 1234567}})},
                                 {"qty", qty},
                                 {"discount", 0}});
        };
        Json sale = Json::object();
        sale["no"] = 1;
        sale["customer"] = Json::object(
            {{"xid", "c1"}, {"name", kPerson}, {"phone", "0244 555 010"}, {"due", kBig}});
        sale["discount"] = 12345.67;
        sale["table"] = kBranch;
        sale["served_by"] = Json::object({{"xid", "u1"}, {"name", kPerson}});
        sale["coupon"] = "XMAS2026";
        sale["promo_discount"] = 12345.67;
        sale["promo_lines"] =
            Json::array({Json::object({{"name", kProduct}, {"amount", 12345.67}})});
        // Thirteen lines, as a family's weekly shop.
        Json lines = Json::array();
        // Quantities run 1, 2, 0.5, 2, 1, 0.5 and then repeat: every third line is a half, the
        // others one or two by the parity of i. The cart so has to fit whole numbers and fractions
        // beside the same long name.
        for (int i = 0; i < 13; ++i)
            lines.push_back(line(i, i % 3 == 2 ? 0.5 : 1 + i % 2));
        sale["lines"] = lines;
        // The tickets are a list and active is a position in it, so 0 makes the one stored sale
        // the open one.
        const Json record = Json::object({{"active", 0}, {"tickets", Json::array({sale})}});
        LocalDb::set(QString::fromLatin1(till::kOpenTicketsKey),
                     QString::fromStdString(record.dump()));
    }

    // Opens the till as the home page and fills the given number of sales with the first four
    // products. Anything that has to be in the store, such as the filled sale or the variants,
    // must be written before this is called. With 0 the till is left as it opened.
    TillScreen* till(QSize size, int openSales) {
        auto* t = new TillScreen;
        m_nav = std::make_unique<ui::Navigator>();
        m_nav->setHome(t);
        m_nav->resize(size);
        m_nav->show();
        settled(QTest::qWaitForWindowExposed(m_nav.get()), __LINE__);
        // The products arrive while loading, and at(k) below needs at least four of them, so
        // nothing may be added before this wait is over.
        settled(QTest::qWaitFor([t] { return !t->loading(); }, 10000), __LINE__);
        for (int i = 0; i < openSales; ++i) {
            for (int k = 0; k < 4; ++k)
                support::run(t->add(t->products().at(k)));
            // Starts a new sale between two fills but not after the last: 3 open sales take two
            // calls, and the last one stays on show with its lines in it rather than an empty
            // cart.
            if (i + 1 < openSales)
                t->newSale();
        }
        return t;
    }

    // Opens the screen by name at size and answers the window to read, once it has settled.
    QWidget* open(const QString& screen, QSize size) {
        signIn();
        QWidget* root = nullptr;
        if (screen == QLatin1String("sign-in")) {
            auto* login = new LoginScreen;
            root = navWith(login, size);
            settled(QTest::qWaitFor([login] { return login->verificationChecked(); }), __LINE__);
        } else if (screen == QLatin1String("till")) {
            // The till is the navigator's home, so its window is the navigator and whatever opens
            // over the till is read too.
            root = till(size, 30)->window();
        } else if (screen == QLatin1String("till cart")) {
            // Written first, since the till reads its open sales once while opening; 0 then keeps
            // it from adding products to that sale.
            storeFilledSale();
            root = till(size, 0)->window();
        } else if (screen == QLatin1String("closing report")) {
            auto* page = new TillSessionScreen;
            // The spy is made before the page is shown, because the signal may come while
            // navWith() is still running. The wait then looks at the count first:
            // QSignalSpy::wait() answers only to a new signal and would run out if the one it
            // waits for had already come.
            QSignalSpy done(page, &TillSessionScreen::loaded);
            root = navWith(page, size);
            settled((done.count() > 0 || done.wait(5000)), __LINE__);
            // The reply to closing carries its own difference, so the screen is given a long
            // negative amount even though the cash typed below equals the expected cash in the
            // summary.
            Json report = Json::object({{"summary", summary()},
                                        {"counted_cash", kBig},
                                        {"difference", -kBig},
                                        {"cashier", kPerson}});
            m_fx->server.on(apiPath("pos/till/close"),
                            HttpReply::data(Json::object({{"report", report}})));
            if (auto* cash = shownChild<QLineEdit>(root, QStringLiteral("cash")))
                cash->setText(QStringLiteral("1234567.89"));
            // Made before the click for the same reason as the first spy: the click is handled at
            // once and could finish the action before wait() starts. If the button is not showing,
            // nothing is clicked and the wait runs out as a finding.
            QSignalSpy closed(page, &TillSessionScreen::actionFinished);
            if (auto* close = shownChild<QPushButton>(root, QStringLiteral("closeTill")))
                QTest::mouseClick(close, Qt::LeftButton);
            settled((closed.count() > 0 || closed.wait(5000)), __LINE__);
        } else if (screen == QLatin1String("till, three sales")) {
            root = till(size, 3)->window();
        } else if (screen == QLatin1String("till shortcuts")) {
            TillScreen* t = till(size, 1);
            // Sent straight to the search field, so the key arrives whether or not the window
            // system has given this window the focus. sendEvent() handles it before returning,
            // which is why the event can live on the stack.
            QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            QApplication::sendEvent(t->searchField(), &f1);
            root = t->window();
        } else if (screen == QLatin1String("pay sheet")) {
            // The sheet is laid over a plain window of the asked size, without navigator or till,
            // so what the checks find belongs to the sheet. The window has to be exposed before
            // the sheet opens, so that the sheet measures itself against the real size.
            m_window = std::make_unique<QWidget>();
            m_window->resize(size);
            m_window->show();
            settled(QTest::qWaitForWindowExposed(m_window.get()), __LINE__);
            PaySheet::pay(m_window.get(), bigSale(), [] {});
            root = m_window.get();
        } else if (screen == QLatin1String("sales history") ||
                   screen == QLatin1String("sale details")) {
            // The details start from the same loaded list, so both cases share this step and
            // differ only in whether a row is pressed.
            root = navWith(new SalesScreen, size);
            settled(QTest::qWaitFor([root] { return loaded(root); }, 10000), __LINE__);
            if (screen == QLatin1String("sale details")) {
                auto* list = root->findChild<ui::RecordList*>();
                // showRow() is asked for the row's widget before the click. The click lands 40
                // pixels from the left at half the height, on the row's body rather than at its
                // edge. Without a list or a row there is no click, and the wait for the details
                // below runs out and is reported.
                QWidget* row = list ? list->showRow(0) : nullptr;
                if (row)
                    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
                settled(QTest::qWaitFor([root] {
                            return shownChild<QWidget>(root, QStringLiteral("detailsContent"));
                        }),
                        __LINE__);
            }
        } else if (screen == QLatin1String("till session")) {
            auto* page = new TillSessionScreen;
            root = navWith(page, size);
            settled(QTest::qWaitFor([page] { return !page->loading(); }, 10000), __LINE__);
        } else if (screen == QLatin1String("settings")) {
            // This and the next few screens have no wait of their own. They rely on the rounds at
            // the end of this function to let their requests answer and their layout settle.
            root = navWith(new SettingsScreen, size);
        } else if (screen == QLatin1String("manage")) {
            root = navWith(new ManageScreen, size);
        } else if (screen == QLatin1String("report")) {
            root = navWith(new ReportScreen, size);
        } else if (screen == QLatin1String("products")) {
            root = navWith(new ProductsScreen(false), size);
        } else if (screen == QLatin1String("product form")) {
            // Reads p0 as the store holds it, with the column names the form would get in use, so
            // the form opens filled with a sixty-character name and a seven-figure price.
            const std::optional<Json> row =
                LocalDb::open().queryOne("SELECT * FROM products WHERE xid = 'p0'", {});
            root = navWith(new ProductEditScreen(row), size);
        } else if (screen == QLatin1String("tools")) {
            root = navWith(new ToolsScreen, size);
        } else if (screen == QLatin1String("bookings")) {
            auto* page = new BookingsScreen;
            root = navWith(page, size);
            // This spy is made after the page is shown and may have missed the signal, so the page
            // itself is asked whether it is still loading before waiting for one.
            QSignalSpy done(page, &BookingsScreen::loaded);
            settled((page->loading() ? done.wait(5000) : true), __LINE__);
        } else if (screen == QLatin1String("jobs")) {
            auto* page = new JobsScreen;
            QSignalSpy done(page, &JobsScreen::loaded);
            root = navWith(page, size);
            settled((done.count() > 0 || done.wait(5000)), __LINE__);
        } else if (screen == QLatin1String("members")) {
            auto* page = new MembersScreen;
            QSignalSpy done(page, &MembersScreen::loaded);
            root = navWith(page, size);
            settled((done.count() > 0 || done.wait(5000)), __LINE__);
        } else if (screen == QLatin1String("receipt dialog")) {
            // No invoice number is waited for: the receipt shows with the sale's reference.
            Session::Timings now;
            // Has to be set before the sale is completed, since the wait for an invoice begins
            // there.
            now.invoiceWaitMs = 0;
            Session::I().setTimings(now);
            m_window = std::make_unique<QWidget>();
            m_window->resize(size);
            m_window->show();
            settled(QTest::qWaitForWindowExposed(m_window.get()), __LINE__);
            PaySheet::pay(m_window.get(), bigSale(), [] {});
            root = m_window.get();
            auto* cash = shownChild<QPushButton>(root, QStringLiteral("mode0"));
            auto* amount = shownChild<QLineEdit>(root, QStringLiteral("amount"));
            if (cash && amount) {
                QTest::mouseClick(cash, Qt::LeftButton);
                // The sale comes to 11111111.01, so this covers it in one payment and also gives
                // the receipt a long amount of change, 88888887.99.
                amount->setText(QStringLiteral("99999999"));
                // The button is looked up at the moment of the click, and so is the next one, as
                // each step may change what the sheet shows. The payment has to be added before
                // the sale can be completed.
                QTest::mouseClick(shownChild<QPushButton>(root, QStringLiteral("add")),
                                  Qt::LeftButton);
                QTest::mouseClick(shownChild<QPushButton>(root, QStringLiteral("complete")),
                                  Qt::LeftButton);
            }
            settled(QTest::qWaitFor([root] { return root->findChild<ReceiptDialog*>(); }, 10000),
                    __LINE__);
        } else if (screen == QLatin1String("credit")) {
            auto* page = new CreditScreen;
            QSignalSpy done(page, &CreditScreen::loadFinished);
            root = navWith(page, size);
            settled((done.count() > 0 || done.wait(5000)), __LINE__);
        } else if (screen == QLatin1String("return dialog")) {
            root = navWith(new QWidget, size);
            // The navigator given here is the same widget as root, so the dialog can be found
            // below it. There are two waits: one for the dialog to exist, then one for its lookup,
            // without which it would be read with no items in it.
            openReturn(m_nav.get());
            settled(QTest::qWaitFor([root] { return root->findChild<ReturnDialog*>(); }), __LINE__);
            if (auto* d = root->findChild<ReturnDialog*>()) {
                QSignalSpy looked(d, &ReturnDialog::lookedUp);
                settled((looked.count() > 0 || looked.wait(5000)), __LINE__);
            }
        } else if (screen == QLatin1String("sign-in again")) {
            TillScreen* t = till(size, 1);
            // Scripted after the till has opened, so the sign-in and first load went through as
            // usual. Both replies are needed: with the refresh refused as well, the sync has no
            // way to renew the token and has to ask the person.
            m_fx->server.on(apiPath("pos-sync/bootstrap"),
                            HttpReply::error(401, "Unauthenticated"));
            m_fx->server.on(apiPath("auth/refresh-token"),
                            HttpReply::error(401, "Unauthenticated"));
            support::run(Session::I().sync());
            auto* chip = t->findChild<till::StatusChip*>(QStringLiteral("statusChip"));
            // The chip may be missing altogether, so the lambda tests it for null first; a missing
            // chip then runs the wait out instead of crashing the test.
            settled(QTest::qWaitFor([chip] { return chip && chip->isVisible(); }), __LINE__);
            if (chip)
                QTest::mouseClick(chip, Qt::LeftButton);
            settled(QTest::qWaitFor([t] {
                        return t->window()->findChild<QWidget*>(QStringLiteral("reauthDialog"));
                    }),
                    __LINE__);
            root = t->window();
        } else if (screen == QLatin1String("parcels")) {
            auto* page = new ParcelsScreen;
            QSignalSpy done(page, &ParcelsScreen::loaded);
            root = navWith(page, size);
            settled((done.count() > 0 || done.wait(5000)), __LINE__);
        } else if (screen == QLatin1String("production")) {
            auto* page = new ProductionScreen;
            QSignalSpy done(page, &ProductionScreen::loaded);
            root = navWith(page, size);
            settled((done.count() > 0 || done.wait(5000)), __LINE__);
        } else if (screen == QLatin1String("rent")) {
            auto* page = new RentScreen;
            QSignalSpy done(page, &RentScreen::loaded);
            root = navWith(page, size);
            settled((done.count() > 0 || done.wait(5000)), __LINE__);
        } else if (screen == QLatin1String("sign-in, no internet")) {
            auto* login = new LoginScreen;
            root = navWith(login, size);
            settled(QTest::qWaitFor([login] { return login->verificationChecked(); }), __LINE__);
            // A server that fails counts as no internet.
            m_fx->server.on(apiPath("auth/login"), HttpReply::error(503, "Down"));
            // Watches from before the Return key, as the attempt could end while the key is still
            // being handled. The error label is then waited for separately, because the end of the
            // attempt does not prove that the label is already showing.
            QSignalSpy finished(login, &LoginScreen::attemptFinished);
            if (auto* identity = shownChild<QLineEdit>(root, QStringLiteral("identity")))
                identity->setText(QStringLiteral("0240000000"));
            if (auto* password = shownChild<QLineEdit>(root, QStringLiteral("password"))) {
                password->setText(QStringLiteral("pw"));
                QTest::keyClick(password, Qt::Key_Return);
            }
            settled(finished.count() > 0 || finished.wait(10000), __LINE__);
            settled(QTest::qWaitFor([root] {
                        return shownChild<QLabel>(root, QStringLiteral("error")) != nullptr;
                    }),
                    __LINE__);
        } else if (screen == QLatin1String("variant sheet")) {
            insertVariants();
            TillScreen* t = till(size, 0);
            const Json* parent = nullptr;
            // Looks the parent up among the till's own products, so the sheet is opened from the
            // row the till really loaded. Not finding it is recorded as a finding, and add() is
            // then not called.
            for (const Json& row : t->products())
                if (row.value("xid", std::string()) == "v")
                    parent = &row;
            settled(parent != nullptr, __LINE__);
            if (parent)
                (void)t->add(*parent);
            settled(QTest::qWaitFor([t] {
                        return t->window()->findChild<QWidget*>(QStringLiteral("variantSheet"));
                    }),
                    __LINE__);
            root = t->window();
        } else if (screen.endsWith(QLatin1String(" sheet"))) {
            // A tool's sheet of actions, opened from its first card.
            tools::ToolListPage* page = toolPage(screen.chopped(6));
            root = page ? navWith(page, size) : nullptr;
            if (page) {
                // The cards appear once the list's reply has been read, so their presence stands
                // for the page having loaded, whichever tool it is. The first card is then item 0
                // of that tool's scripted list.
                settled(QTest::qWaitFor([page] { return !page->cards().isEmpty(); }), __LINE__);
                if (!page->cards().isEmpty())
                    QTest::mouseClick(page->cards().first(), Qt::LeftButton);
                settled(QTest::qWaitFor([page] {
                            return page->window()->findChild<QWidget*>(QStringLiteral("actions"));
                        }),
                        __LINE__);
            }
        } else if (screen == QLatin1String("payment dialog")) {
            // What a tool asks when money is taken: the amount and how it was paid.
            root = navWith(new QWidget, size);
            const Json modes = Json::array({Json::object({{"xid", "pm-cash"}, {"name", "Cash"}}),
                                            Json::object({{"xid", "pm-momo"}, {"name", kPerson}})});
            // Not waited for, since the dialog ends only with an answer. openPayment() holds its
            // own copy of the modes, so the local list may go when this branch ends.
            openPayment(m_nav.get(), modes);
            settled(QTest::qWaitFor([root] {
                        return shownChild<QWidget>(root, QStringLiteral("askPayment")) != nullptr;
                    }),
                    __LINE__);
        } else if (screen.endsWith(QLatin1String(" form"))) {
            // A tool's form, opened by its page's add button.
            tools::ToolListPage* page = toolPage(screen.chopped(5));
            root = page ? navWith(page, size) : nullptr;
            if (page) {
                // Waits for the list although the form does not show it, so that the add button is
                // pressed on a page that has finished loading and is not rebuilt under the open
                // form.
                settled(QTest::qWaitFor([page] { return !page->cards().isEmpty(); }), __LINE__);
                if (auto* add = shownChild<QPushButton>(root, QStringLiteral("new")))
                    QTest::mouseClick(add, Qt::LeftButton);
                settled(QTest::qWaitFor([root] {
                            return shownChild<QLabel>(root, QStringLiteral("formTitle")) != nullptr;
                        }),
                        __LINE__);
            }
        }
        // No branch matched, or toolPage() did not know the tool. The test turns this into a
        // failure with the screen's name.
        if (!root)
            return nullptr;
        // Whatever the screen asked for at its opening has answered and been laid out.
        for (int i = 0; i < 3; ++i) {
            // Three rounds, about 150 ms in all, because one answer can lead to another: a reply
            // fills a list, the list posts a layout, and the layout posts a repaint. A single pass
            // could leave the last of these undone.
            QTest::qWait(50);
            QCoreApplication::processEvents();
        }
        return root;
    }

private Q_SLOTS:
    // Runs once, before the first row builds a widget, so that texts are measured in the same
    // theme that the program draws them in.
    void initTestCase() { ui::installTheme(); }

    // Qt calls this after each row, a failed one too. Widgets go first, while the session and
    // server they use still stand; the events they leave behind are then handled and the fixture
    // settles its open work; the channels go before the fixture whose messenger they use. The
    // clock comes last, since anything above may still ask for the time.
    void cleanup() {
        // Without this a wait that ran out in one row would be reported again in the rows after
        // it.
        m_stuck.clear();
        m_nav.reset();
        m_window.reset();
        QCoreApplication::processEvents();
        if (m_fx)
            m_fx->settle();
        m_launcher.reset();
        m_share.reset();
        m_fx.reset();
        Clock::reset();
    }

    // The names are the keys open() branches on, so the spelling has to match exactly, commas
    // included. With 38 names at two sizes and four more at a third this makes 80 rows.
    void everyScreenReadsRight_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");
        const QStringList screens = {
            QStringLiteral("sign-in"),
            QStringLiteral("till"),
            QStringLiteral("till, three sales"),
            QStringLiteral("till shortcuts"),
            QStringLiteral("pay sheet"),
            QStringLiteral("sales history"),
            QStringLiteral("sale details"),
            QStringLiteral("till session"),
            QStringLiteral("settings"),
            QStringLiteral("manage"),
            QStringLiteral("report"),
            QStringLiteral("products"),
            QStringLiteral("product form"),
            QStringLiteral("tools"),
            QStringLiteral("bookings"),
            QStringLiteral("jobs"),
            QStringLiteral("members"),
            QStringLiteral("receipt dialog"),
            QStringLiteral("credit"),
            QStringLiteral("return dialog"),
            QStringLiteral("sign-in again"),
            QStringLiteral("parcels"),
            QStringLiteral("production"),
            QStringLiteral("rent"),
            QStringLiteral("till cart"),
            QStringLiteral("closing report"),
            QStringLiteral("sign-in, no internet"),
            QStringLiteral("variant sheet"),
            QStringLiteral("bookings sheet"),
            QStringLiteral("jobs sheet"),
            QStringLiteral("members sheet"),
            QStringLiteral("parcels sheet"),
            QStringLiteral("rent sheet"),
            QStringLiteral("booking form"),
            QStringLiteral("job form"),
            QStringLiteral("membership form"),
            QStringLiteral("parcel form"),
            QStringLiteral("payment dialog"),
        };
        for (const QString& s : screens) {
            // The size is part of the row's name, so that one case can be picked on the command
            // line and a failure tells which layout it belongs to.
            QTest::newRow(qPrintable(s + QStringLiteral(", 1280x720"))) << s << QSize(1280, 720);
            QTest::newRow(qPrintable(s + QStringLiteral(", 420x800"))) << s << QSize(420, 800);
        }
        // A 1280x720 window at a scale of 1.5 lays the till out in 853x480 of its pixels.
        for (const char* s : {"till", "till cart", "till, three sales", "pay sheet"})
            QTest::newRow(qPrintable(QString::fromLatin1(s) + QStringLiteral(", 853x480")))
                << QString::fromLatin1(s) << QSize(853, 480);
    }

    // Findings are gathered from all the checks and reported together at the end, so one run shows
    // everything wrong with a screen and not just the first thing. The words before the colon tell
    // which check spoke.
    void everyScreenReadsRight() {
        QFETCH(QString, screen);
        QFETCH(QSize, size);
        QWidget* root = open(screen, size);
        QVERIFY2(root, qPrintable(screen));
        // Kept before the checks, so a failing case has its picture too. The width alone tells the
        // sizes apart, 1280, 420 or 853; a new size that shares a width with one of these would
        // take its picture's name.
        support::keepShot(root, QStringLiteral("%1-%2").arg(screen).arg(size.width()));
        // Begins with the waits that ran out, so a screen that did not settle fails even if what
        // it shows reads well.
        QStringList findings = m_stuck;
        // A window that cannot be made as small as asked (its minimum size wins) is not read at
        // the size the case names.
        if (root->window()->size() != size)
            findings << QStringLiteral("the window is %1x%2")
                            .arg(root->window()->width())
                            .arg(root->window()->height());
        // Looks at the text as painted, next to cutTexts() further down; the two keep separate
        // marks, painted and cut, in the report.
        for (const QString& f : support::cutPaintedTexts(root))
            findings << QStringLiteral("painted: ") + f;
        for (const QString& f : support::hiddenByStrips(root))
            findings << QStringLiteral("hidden: ") + f;
        // Held only at 1280x720, where the cart has its full place. The number 13 in the message
        // is the count of lines storeFilledSale() writes, and a line that is half in view does not
        // count towards the six.
        if (screen == QLatin1String("till cart") && size == QSize(1280, 720))
            if (const int n = wholeCartLines(root); n < 6)
                findings << QStringLiteral("the cart shows %1 whole lines of 13").arg(n);
        // Every page pushed over the till has the one bar of the kit: back, the title, actions.
        static const QStringList pages = {
            QStringLiteral("sales history"), QStringLiteral("till session"),
            QStringLiteral("settings"),      QStringLiteral("report"),
            QStringLiteral("products"),      QStringLiteral("product form"),
            QStringLiteral("tools"),         QStringLiteral("bookings"),
            QStringLiteral("jobs"),          QStringLiteral("members"),
            QStringLiteral("credit"),        QStringLiteral("parcels"),
            QStringLiteral("production"),    QStringLiteral("rent")};
        // Asks for a bar that is showing, so one on a page hidden beneath does not satisfy it.
        // Screens outside the list, such as the till, sign-in and dialogs, are not held to this.
        if (pages.contains(screen) && !shownChild<ui::PageBar>(root, QStringLiteral("pageBar")))
            findings << QStringLiteral("the page has no app bar");
        for (const QString& f : support::tallTiles(root))
            findings << QStringLiteral("tile: ") + f;
        // The symbol has to be the one longBoot() gives the company.
        for (const QString& f : support::symbolsOutsideFields(root, QStringLiteral("GH₵")))
            findings << QStringLiteral("money field: ") + f;
        for (const QString& f : support::cutTexts(root))
            findings << QStringLiteral("cut: ") + f;
        for (const QString& f : support::overlappingControls(root))
            findings << QStringLiteral("overlap: ") + f;
        for (const QString& f : support::unnamedControls(root))
            findings << QStringLiteral("no name: ") + f;
        for (const QString& f : support::notDragScrolled(root))
            findings << QStringLiteral("no drag: ") + f;
        // The one check that ends the case for bad findings. They are put in last because chained
        // arg() calls fill the lowest marker left: a %1 inside a finding's text would be taken for
        // a marker by a call that came after it.
        QVERIFY2(findings.isEmpty(), qPrintable(QStringLiteral("%1 at %2x%3:\n  %4")
                                                    .arg(screen)
                                                    .arg(size.width())
                                                    .arg(size.height())
                                                    .arg(findings.join(QStringLiteral("\n  ")))));
    }
};

// Makes the QApplication that the widgets need and runs the rows. The test class is declared in a
// .cpp, so its moc output has to be included after it; without that the code Q_OBJECT promises
// would be undefined at link time.
QTEST_MAIN(ScreenAuditTest)
#include "test_screen_audit.moc"
