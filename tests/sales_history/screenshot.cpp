// Saves pictures of the sales history and of the till session's closing report for the
// documentation:
//     screenshot_sales <sales-history.png> <till-closing-report.png> [width height
//                      [<sale-details.png>]]
// The last is the details of a big sale with long names: seven-figure amounts. The pages show a
// seeded till in a temporary folder, with the fake server answering on loopback.
#include "core/clock.h"
#include "core/store/db.h"
#include "screens/checkout/sales_screen.h"
#include "screens/checkout/till_session_screen.h"
#include "support/samples.h"
#include "support/shots/shots.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/record_list.h"
#include "ui/theme.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include <corvane/json.h>

using support::apiPath;
using support::HttpReply;
using Json = nlohmann::ordered_json;

namespace {

// Signs a till in against a fake server, fills its outbox with invented sales and saves the pages
// showing them as PNG files. main hands shoot to shots::run; shoot scripts the server's answers,
// loads the session with this boot data, seeds the outbox and then pushes, works and pictures one
// page after another. The outbox table is the state the steps share: the sales picture needs its
// waiting and failed rows, and the till can be closed only after they are marked done, so the
// order of the pictures matters.
Json boot() {
    Json b = support::bootstrapFor("w1");
    b["company"] = support::kofiStores();
    b["payment_modes"] =
        Json::parse(R"([{"xid": "pm-cash", "name": "Cash", "mode_type": "cash"}])");
    b["me"] = Json::object({{"is_admin", true}});
    return b;
}

// The date and payments stay empty here; the big sale fills in both afterwards because its details
// are pictured.
Json receipt(const Json& lines, const char* customer, double total) {
    return Json::object({{"shop", "Kofi Stores"},
                         {"date", ""},
                         {"lines", lines},
                         {"total", total},
                         {"payments", Json::array()},
                         {"customer", customer},
                         {"ref", "3F2A9C1E"}});
}

void seed() {
    struct Sale {
        int minutesAgo;
        const char* status;
        double total;
        const char* invoice;
        const char* error;
        // Empty, not null, for a sale without a customer: the pointer goes straight into a JSON
        // string. Only invoice and error may be null, and they are stored as SQL NULL.
        const char* customer;
        Json lines;
    };
    const auto l = [](const char* name, double qty, double total) {
        return Json::object({{"name", name}, {"qty", qty}, {"total", total}});
    };
    // Newest first, with each of the three statuses present. The line totals add up to the sale's
    // total, as in 39 + 14.5 + 11.25 + 0 + 0 = 64.75, so keep them in step when changing one.
    const Sale sales[] = {
        {4, "waiting", 37.5, nullptr, nullptr, "",
         Json::array({l("Bread loaf", 2, 25), l("Soap", 1, 12.5)})},
        {12, "error", 120, nullptr, "Not enough stock of Rice 5kg on the server", "",
         Json::array({l("Rice 5kg", 1, 120)})},
        {25, "done", 64.75, "SALE-1207", nullptr, "Ama Owusu",
         Json::array({l("Cola 50cl", 6, 39), l("Sugar 1kg", 1, 14.5), l("Tea bags 50", 0.5, 11.25),
                      l("Eggs (crate)", 1, 0), l("Water 1.5l", 1, 0)})},
        {48, "done", 13, "SALE-1206", nullptr, "", Json::array({l("Crème brûlée", 2, 13)})},
        {75, "done", 240, "SALE-1205", nullptr, "Kwame Mensah",
         Json::array({l("Rice 5kg", 2, 240)})},
        {130, "waiting", 8, nullptr, nullptr, "", Json::array({l("Water 1.5l", 2, 8)})},
        {190, "done", 22.75, "SALE-1204", nullptr, "", Json::array({l("Tea bags 50", 1, 22.75)})},
    };
    int n = 0;
    for (const Sale& s : sales) {
        // Times count back from the clock, so the sales look recent whenever the pictures are
        // taken: at 12:00 the first is stamped 11:56 and the last, 190 minutes back, 08:50.
        const QDateTime at = Clock::now().addSecs(-60 * s.minutesAgo);
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, receipt) "
            "VALUES (?, ?, '{}', ?, ?, ?, ?, ?)",
            {QStringLiteral("sale-%1").arg(n++),
             at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), s.total, s.status,
             s.error ? db::Value(s.error) : db::Value(),
             s.invoice ? db::Value(s.invoice) : db::Value(),
             QString::fromStdString(receipt(s.lines, s.customer, s.total).dump())});
    }
}

// The figures agree with each other: 1020.5 + 360 is the sales total of 1380.5, and 200 + 1020.5 +
// 50 - 30 - 0 is the expected cash of 1240.5. The same summary serves the open till and its
// closing report.
Json summary() {
    return Json::parse(R"({"opening_float": 200, "sales_count": 14, "sales_total": 1380.5,
        "payments_by_mode": [{"name": "Cash", "amount": 1020.5}, {"name": "MoMo", "amount": 360}],
        "cash_in": 50, "cash_out": 30, "cash_refunds": 0, "expected_cash": 1240.5})");
}

// Closes the pages before the fixture goes, once the session's work has ended.
void closePages(ui::Navigator& nav, support::SyncFixture& fx) {
    nav.popToFirst();
    QCoreApplication::processEvents();
    fx.settle();
}

// Stops the run without the pictures still to take: says why, and closes the pages.
bool failed(ui::Navigator& nav, support::SyncFixture& fx, const char* why) {
    qWarning("screenshot_sales: %s", why);
    closePages(nav, fx);
    // The result is fixed, so a caller can clean up and end in one co_return statement.
    return false;
}

// The arguments are taken by value, so they live in the coroutine's frame and stay valid across
// the pauses.
QCoro::Task<bool> shoot(shots::Args args) {
    support::SyncFixture fx;
    fx.scriptEmptySync();
    fx.server.on(apiPath("pos/till/current"),
                 HttpReply::data(Json::object(
                     {{"register", Json::object({{"id", 1}})}, {"summary", summary()}})));
    // The report is scripted, not worked out from what is typed into the page: 1220.5 counted
    // against 1240.5 expected gives -20. The amount entered in the cash field below has to match
    // it.
    Json report = Json::object({{"summary", summary()},
                                {"counted_cash", 1220.5},
                                {"difference", -20},
                                {"cashier", "Kofi"}});
    fx.server.on(apiPath("pos/till/close"), HttpReply::data(Json::object({{"report", report}})));
    fx.load("w1", std::nullopt, Json::object({{"xid", "u1"}, {"name", "Kofi"}}), boot());
    seed();
    // A finished cycle: the last sync time in the header.
    support::run(Session::I().sync());

    // Declared after fx and therefore destroyed before it, so the window never outlives the
    // session its pages use.
    ui::Navigator nav;
    ui::applyTheme(&nav);
    shots::show(nav, args.size, new QWidget);
    (void)nav.push<bool>(new SalesScreen);
    // The sales page reads its rows on the database's worker, so the picture waits for them.
    co_await shots::pause(400);
    // The result is kept until the end, so a failed save does not stop the later pictures.
    const bool salesSaved = shots::save(&nav, args.picture(0));

    // The till closes once every sale has uploaded.
    LocalDb::open().execute("UPDATE outbox SET status = 'done', error = NULL");
    // The update above goes straight to the database, so the session has to count its waiting
    // sales again before the till page opens.
    Session::I().countWaiting();
    auto* till = new TillSessionScreen;
    (void)nav.push<bool>(till);
    // A spy records only signals emitted after it is made, so the event loop must not run between
    // the push and this line, or the load could end unnoticed and the wait would time out.
    QSignalSpy loaded(till, &TillSessionScreen::loaded);
    if (!loaded.wait(5000))
        co_return failed(nav, fx, "the till session page did not load in 5 s");
    till->findChild<QLineEdit*>(QStringLiteral("cash"))->setText(QStringLiteral("1220.50"));
    QSignalSpy closed(till, &TillSessionScreen::actionFinished);
    till->findChild<QPushButton*>(QStringLiteral("closeTill"))->click();
    if (!closed.wait(5000))
        co_return failed(nav, fx, "closing the till did not finish in 5 s");
    co_await shots::pause(4500);  // the snack bar of an earlier step has gone
    const bool reportSaved = shots::save(&nav, args.picture(1));
    // Starts as true so that a run asked for only two pictures can still succeed.
    bool detailsSaved = true;
    if (args.pictures.size() > 2) {
        nav.popToFirst();
        const auto l = [](const char* name, double qty, double total) {
            return Json::object({{"name", name}, {"qty", qty}, {"total", total}});
        };
        // The lines add up to the sale's total, 1034567.89 + 195000 + 5000 = 1234567.89, and so do
        // the two payments below.
        Json lines = Json::array(
            {l("Samsung 65-inch Crystal UHD smart television with wall bracket", 4, 1034567.89),
             l("Royal Aroma jasmine rice 25kg sack", 600, 195000), l("Cola 50cl", 48, 5000)});
        Json big = receipt(lines, "Adwoa Boatemaa Asantewaa-Darko Enterprises", 1234567.89);
        // The English locale keeps the month name the same on every machine.
        big["date"] = QLocale(QLocale::English)
                          .toString(Clock::now(), QStringLiteral("d MMM yyyy, HH:mm"))
                          .toStdString();
        big["payments"] = Json::array({Json::object({{"name", "Cash"}, {"amount", 234567.89}}),
                                       Json::object({{"name", "Bank"}, {"amount", 1000000}})});
        // Stamped with the present time, which makes it newer than the seeded sales; the click
        // below relies on it being row 0.
        LocalDb::open().execute(
            "INSERT INTO outbox (uid, created_at, body, total, status, invoice, receipt) "
            "VALUES ('sale-big', ?, '{}', 1234567.89, 'done', 'SALE-1208', ?)",
            {Clock::now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
             QString::fromStdString(big.dump())});
        auto* sales = new SalesScreen;
        (void)nav.push<bool>(sales);
        co_await shots::pause(400);
        auto* list = sales->findChild<ui::RecordList*>(QStringLiteral("sales"));
        // A missing list or row leaves this null, which skips the click and the save and makes the
        // run report failure.
        QWidget* row = list ? list->showRow(0) : nullptr;
        if (row)
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
        co_await shots::pause(600);
        detailsSaved = row && shots::save(nav.window(), args.picture(2));
    }
    // Needed before returning, while nav and fx both still exist.
    closePages(nav, fx);
    const bool saved = salesSaved && reportSaved && detailsSaved;
    co_return saved;
}

}  // namespace

int main(int argc, char** argv) {
    // Two pictures are the basic set, which is why shoot checks for a third before preparing the
    // big sale.
    return shots::run(argc, argv, shots::Layout(2).sized(QSize(1000, 700)).withoutOwnFolder(),
                      shoot);
}
