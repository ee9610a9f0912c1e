// The demo shop's server side, asked by the till's own client: only its sign-in words let a
// till in, a sale that arrives again is the same sale (one invoice, the stock lowered once),
// the dashboard, the report and a return show the sales made, and a shop started again on the
// same state file remembers its sales, returns and sign-ins.
#include "core/net/api.h"
#include "core/session/pin_hash.h"
#include "demo_shop.h"
#include "support/async.h"
#include "support/fake_server.h"

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <set>

using support::apiPath;
using support::FakeServer;
using support::Json;

namespace {

// What one call came to: either data with no error, or a null data with the error. Tests can then
// check a refusal as a plain value instead of catching an exception at each call.
struct Answer {
    Json data;
    std::optional<ApiError> error;
};

// Waits in support::run until the call has ended and turns a thrown ApiError into the answer's
// error. Any other exception passes through and fails the test that made the call.
Answer post(Api& api, const char* path, Json body = Json::object()) {
    try {
        return {support::run(api.post(QString::fromLatin1(path), body)), std::nullopt};
    } catch (const ApiError& e) {
        return {Json(), e};
    }
}

// Builds a sale of one line, for customer c1, with one payment. A negative paid means paid in
// full. With qty 3, price 8 and paid 10 the total is 24 and the payment 10, which leaves 14 owed.
Json sale(const std::string& uid, const std::string& xid, double qty, double price,
          const char* mode = "pm-cash", double paid = -1) {
    Json item = Json::object({{"item_id", ""},
                              {"xid", xid},
                              {"quantity", qty},
                              {"unit_price", price},
                              {"subtotal", qty * price}});
    const double total = qty * price;
    Json s = Json::object();
    s["offline_uid"] = uid;
    // Stamped with the current time in UTC, because the tests below look for these sales in
    // today's figures.
    s["offline_created_at"] =
        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    s["details"] = Json::object({{"user_id", "c1"}, {"subtotal", total}});
    s["product_items"] = Json::array({item});
    // The test is for below zero, not for zero, so a paid of 0 stays usable as a sale wholly on
    // credit.
    s["all_payments"] = Json::array(
        {Json::object({{"payment_mode_id", mode}, {"amount", paid < 0 ? total : paid}})});
    return s;
}

// The catalogue row of the product called name, from every page.
Json product(Api& api, const std::string& name) {
    // The first request has no "after". Each later one hands back the next_after of the page
    // before it, and a null next_after marks the last page.
    Json body = Json::object();
    for (;;) {
        const Answer page = post(api, "pos-sync/catalog", body);
        // A refused page gives the same null value as a name that no page has, so a caller cannot
        // tell the two apart from the result.
        if (page.error)
            return Json();
        for (const Json& p : page.data["products"])
            if (p["name"] == name)
                return p;
        // Checked only after the page's products have been searched, since the last page carries
        // products too.
        if (page.data["next_after"].is_null())
            return Json();
        body["after"] = page.data["next_after"];
    }
}

}  // namespace

// Each test builds its own shop and fake server, so none depends on another's sales or sign-ins.
// The temporary folder is shared by them all, which is why each test that restarts a shop needs a
// state file name of its own.
class TestDemoServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString stateFile() const { return m_dir.filePath(QStringLiteral("shop.json")); }

    // A till signed in to the shop on server.
    std::unique_ptr<Api> signedIn(FakeServer& server) {
        auto api = std::make_unique<Api>(server.url());
        // The login goes out with a space on each side, so every test that signs in this way also
        // requires the shop to accept a login typed with stray blanks. The password is sent
        // exactly.
        const Answer in = post(*api, "auth/login",
                               Json::object({{"email", std::string(" ") + demo::kLogin + " "},
                                             {"password", demo::kPassword}}));
        // QVERIFY returns without a value, so it cannot be used in a function that returns one. A
        // failed sign-in is therefore a null pointer, which the callers check before they use the
        // till.
        if (in.error || !in.data["token"].is_string())
            return nullptr;
        // Token and warehouse both come from the sign-in answer. A till built by hand after a
        // restart has to be given the two itself.
        api->setToken(QString::fromStdString(in.data["token"].get<std::string>()));
        api->setWarehouse(QString::fromStdString(in.data["user"]["warehouse"]["xid"]));
        return api;
    }

private Q_SLOTS:
    void onlyTheDemoWordsSignIn() {
        demo::Shop shop("");
        FakeServer server;
        shop.serve(server);
        Api api(server.url());
        const Answer wrong =
            post(api, "auth/login", Json::object({{"email", demo::kLogin}, {"password", "demo"}}));
        QVERIFY(wrong.error);
        QCOMPARE(wrong.error->message(), QStringLiteral("Wrong phone number or password."));
        // Without a token every other path refuses, as a real server does.
        const Answer boot = post(api, "pos-sync/bootstrap");
        // The error is tested first, because expired() may only be asked of an error that is
        // there.
        QVERIFY(boot.error && boot.error->expired());
        api.setToken(QStringLiteral("demo-made-up"));
        QVERIFY(post(api, "pos-sync/catalog").error);

        std::unique_ptr<Api> till = signedIn(server);
        QVERIFY(till);
        const Answer b = post(*till, "pos-sync/bootstrap");
        QVERIFY(!b.error);
        QCOMPARE(b.data["warehouses"].size(), size_t(2));
        QCOMPARE(b.data["payment_modes"].size(), size_t(3));
        // The cashier's PIN hash is one the till's bcrypt check reads ("$2y$").
        QVERIFY(b.data["staff"][1]["pin_hash"].get<std::string>().rfind("$2y$", 0) == 0);
        // Signed out, the token is gone.
        QVERIFY(!post(*till, "auth/logout").error);
        // Nothing here clears the token on the client, so this refusal has to come from the shop
        // having forgotten it.
        QVERIFY(post(*till, "pos-sync/bootstrap").error);
    }

    // Walks every page once, collecting codes and xids in sets and counting the special kinds of
    // product, then checks the totals after the last page.
    void theCatalogueIsOneShop() {
        demo::Shop shop("");
        FakeServer server;
        shop.serve(server);
        std::unique_ptr<Api> till = signedIn(server);
        QVERIFY(till);
        Json body = Json::object();
        std::set<std::string> codes;
        std::set<std::string> xids;
        int pages = 0;
        int serial = 0, services = 0, expiring = 0, low = 0, variants = 0;
        for (;;) {
            const Answer page = post(*till, "pos-sync/catalog", body);
            QVERIFY(!page.error);
            ++pages;
            for (const Json& p : page.data["products"]) {
                const std::string code = p["item_code"].get<std::string>();
                // The length comes first, since the check digit sum below reads positions 0 to 12.
                QCOMPARE(code.size(), size_t(13));
                int sum = 0;
                // The EAN-13 check digit: the first twelve digits are weighted 1, 3, 1, 3 and so
                // on, and the last one brings the sum up to a multiple of ten. For 6039999999990
                // the sum is 45 + 3 * 45 = 180, and the outer % 10 turns the resulting 10 into the
                // digit 0.
                for (size_t i = 0; i < 12; ++i)
                    sum += (code[i] - '0') * (i % 2 ? 3 : 1);
                QCOMPARE(code[12] - '0', (10 - sum % 10) % 10);
                codes.insert(code);
                xids.insert(p["xid"].get<std::string>());
                // Each comparison adds 1 or 0. Comparing with a Json value also checks the type,
                // so a text "true" would not count.
                serial += p["track_serial"] == Json(true);
                services += p["product_type"] == Json("service");
                expiring += p.contains("expiry_date");
                variants += p.contains("parent_xid");
                // The alert level is looked for before it is read, because a const Json object
                // must not be indexed by a key it lacks. Stock equal to the level already counts
                // as low.
                low += p["product_type"] == Json("single") && p.contains("low_stock_alert") &&
                       p["stock"].get<double>() <= p["low_stock_alert"].get<double>();
            }
            if (page.data["next_after"].is_null())
                break;
            body["after"] = page.data["next_after"];
        }
        QCOMPARE(int(xids.size()), shop.productCount());
        // Each product puts one entry in each set, so two products sharing a code would leave
        // fewer codes than xids.
        QCOMPARE(codes.size(), xids.size());
        QVERIFY(shop.productCount() >= 200);
        // With a single page the next_after path would never be taken, so the catalogue has to be
        // larger than one page.
        QVERIFY(pages > 1);
        QCOMPARE(serial, 1);
        QVERIFY(services >= 1);
        QCOMPARE(expiring, 1);
        QVERIFY(variants >= 3);
        QVERIFY(low >= 3);
        const Answer customers = post(*till, "pos-sync/customers");
        int owing = 0;
        for (const Json& c : customers.data["customers"])
            owing += c["due_amount"].get<double>() > 0;
        QCOMPARE(owing, 1);
    }

    // The first shop lives in an inner scope, so it is gone before the second one opens the same
    // state file. Only the invoice number and the token are carried across, as a till would keep
    // them.
    void salesAreBookedOnceAndShowEverywhere() {
        const QString file = stateFile();
        QString invoice;
        QString token;
        {
            demo::Shop shop(file.toStdString());
            FakeServer server;
            shop.serve(server);
            std::unique_ptr<Api> till = signedIn(server);
            QVERIFY(till);
            token = *till->token();
            const Json before = product(*till, "Coca-Cola 50cl bottle");
            const std::string xid = before["xid"].get<std::string>();
            const double stock = before["stock"].get<double>();

            const Json body = Json::object({{"sales", Json::array({sale("uid-1", xid, 3, 8)})}});
            const Answer first = post(*till, "pos-sync/sales", body);
            QVERIFY(!first.error);
            invoice = QString::fromStdString(
                first.data["results"][0]["order"]["invoice_number"].get<std::string>());
            // The till sent it again (stopped before it marked the row): the same sale.
            const Answer again = post(*till, "pos-sync/sales", body);
            QCOMPARE(QString::fromStdString(
                         again.data["results"][0]["order"]["invoice_number"].get<std::string>()),
                     invoice);
            // Sent twice but lowered by 3; a second booking would have made it 6.
            QCOMPARE(product(*till, "Coca-Cola 50cl bottle")["stock"].get<double>(), stock - 3);

            // A second sale on credit: Ama pays 10 of 24 and owes the rest.
            QVERIFY(!post(*till, "pos-sync/sales",
                          Json::object(
                              {{"sales", Json::array({sale("uid-2", xid, 3, 8, "pm-momo", 10)})}}))
                         .error);

            const Answer dash = post(*till, "dashboard-today");
            QVERIFY(dash.data["today"]["count"] == Json(2));
            // Two sales of 3 * 8 each. The total is what was sold, 48, and not the 34 that was
            // paid.
            QCOMPARE(dash.data["today"]["total"].get<double>(), 48.0);
            QVERIFY(dash.data["top_products"][0]["name"] == Json("Coca-Cola 50cl bottle"));
            const Answer report = post(*till, "owner/report", Json::object({{"days", 7}}));
            QVERIFY(report.data["count"] == Json(2));
            // The first sale was paid in full, so only the 24 - 10 of the second is owed.
            QCOMPARE(report.data["owed"].get<double>(), 14.0);
            QCOMPARE(report.data["per_day"].size(), size_t(7));
            // The days run up to today, so both sales stand in the last of the seven entries.
            QCOMPARE(report.data["per_day"][6]["t"].get<double>(), 48.0);
            const Answer customers = post(*till, "pos-sync/customers");
            for (const Json& c : customers.data["customers"])
                if (c["xid"] == "c1")
                    QCOMPARE(c["due_amount"].get<double>(), 150.0 + 14.0);

            // A return of two of the first sale's three.
            const Answer lookup = post(*till, "pos/return/lookup",
                                       Json::object({{"invoice", invoice.toStdString()}}));
            QVERIFY(!lookup.error);
            QCOMPARE(lookup.data["items"][0]["returnable"].get<double>(), 3.0);
            QCOMPARE(lookup.data["items"][0]["unit_refund"].get<double>(), 8.0);
            // The same body is posted twice. The first return leaves 1 of the 3 returnable, so the
            // second request for 2 asks for too many.
            Json back = Json::object(
                {{"invoice", invoice.toStdString()},
                 {"items", Json::array({Json::object({{"item_xid", xid}, {"quantity", 2}})})},
                 {"refund_method", "cash"}});
            QVERIFY(!post(*till, "pos/return/process", back).error);
            // More than is left is refused.
            QVERIFY(post(*till, "pos/return/process", back).error);
            // Two sales took 6 and the accepted return gave 2 back. The refused return must not
            // move the stock.
            QCOMPARE(product(*till, "Coca-Cola 50cl bottle")["stock"].get<double>(), stock - 6 + 2);
        }

        // The shop started again: its sales, return and the till's sign-in are still there.
        demo::Shop shop(file.toStdString());
        FakeServer server;
        shop.serve(server);
        // No sign-in happens here: the token from before the restart must still be good. The
        // warehouse is given by hand, as there is no sign-in answer to take it from.
        auto again = std::make_unique<Api>(server.url(), token, QStringLiteral("w1"));
        const Answer report = post(*again, "owner/report", Json::object({{"days", 1}}));
        QVERIFY2(!report.error, qPrintable(report.error ? report.error->message() : QString()));
        QVERIFY(report.data["count"] == Json(2));
        const Answer lookup =
            post(*again, "pos/return/lookup", Json::object({{"invoice", invoice.toStdString()}}));
        QCOMPARE(lookup.data["items"][0]["returnable"].get<double>(), 1.0);
        // The uid decides whether a sale is already known, and it must survive the restart: the
        // answer is the first invoice, and the count below stays at 2.
        const Answer resent =
            post(*again, "pos-sync/sales",
                 Json::object({{"sales", Json::array({sale("uid-1", "p1", 3, 8)})}}));
        QCOMPARE(QString::fromStdString(
                     resent.data["results"][0]["order"]["invoice_number"].get<std::string>()),
                 invoice);
        QVERIFY(post(*again, "dashboard-today").data["today"]["count"] == Json(2));
    }

    // The owner's changes reach the tills and outlive a restart: a cashier's new PIN, a
    // stock delivery, a changed and a new product, the tills registered and removed.
    void ownerChangesAreKept() {
        // A state file apart from the sales test's, so the stock and product counts here start
        // from a fresh shop.
        const QString file = m_dir.filePath(QStringLiteral("owner.json"));
        QString token;
        std::string cola;
        double colaStock = 0;
        {
            demo::Shop shop(file.toStdString());
            FakeServer server;
            shop.serve(server);
            std::unique_ptr<Api> till = signedIn(server);
            QVERIFY(till);
            token = *till->token();
            const Json boot = post(*till, "pos-sync/bootstrap").data;
            // A bcrypt hash carries its own salt, so the PIN is checked through matches and not by
            // comparing two hashes.
            QVERIFY(pin_hash::matches(QString::fromLatin1(demo::kCashierPin),
                                      QString::fromStdString(boot["staff"][1]["pin_hash"])));
            QVERIFY(post(*till, "pos-sync/pin", Json::object({{"user_id", "u2"}, {"pin", "12a4"}}))
                        .error);
            QVERIFY(!post(*till, "pos-sync/pin", Json::object({{"user_id", "u2"}, {"pin", "9876"}}))
                         .error);

            const Json p = product(*till, "Coca-Cola 50cl bottle");
            cola = p["xid"].get<std::string>();
            colaStock = p["stock"].get<double>();
            // The quantity is positive both ways and the type gives the direction: 24 added and 4
            // subtracted leave 20 more, which is checked after the restart.
            QVERIFY(!post(*till, "owner/stock",
                          Json::object({{"xid", cola}, {"quantity", 24}, {"type", "add"}}))
                         .error);
            QVERIFY(!post(*till, "owner/stock",
                          Json::object({{"xid", cola}, {"quantity", 4}, {"type", "subtract"}}))
                         .error);
            // A save that names an xid changes that product. The next one has no xid and makes a
            // new product.
            QVERIFY(!post(*till, "owner/products/save",
                          Json::object({{"xid", cola},
                                        {"name", "Coca-Cola 50cl bottle"},
                                        {"product_type", "single"},
                                        {"sales_price", 9}}))
                         .error);
            QVERIFY(!post(*till, "owner/products/save",
                          Json::object({{"name", "Kente scarf"},
                                        {"product_type", "single"},
                                        {"item_code", "6039999999990"},
                                        {"sales_price", 120},
                                        {"opening_stock", 4}}))
                         .error);
            QVERIFY(post(*till, "owner/products/save", Json::object({{"name", ""}})).error);

            for (const char* uid : {"d-1", "d-2"})
                QVERIFY(!post(*till, "pos-sync/register",
                              Json::object({{"device_uid", uid},
                                            {"name", "Counter PC"},
                                            {"platform", "windows"},
                                            {"app_version", "1.4.2"}}))
                             .error);
            QVERIFY(!post(*till, "pos-sync/devices/remove", Json::object({{"device_uid", "d-1"}}))
                         .error);
            // Of the three saves one changed a product and one was refused, so only the scarf
            // raised the count.
            QCOMPARE(shop.productCount(), 261);
        }

        demo::Shop shop(file.toStdString());
        FakeServer server;
        shop.serve(server);
        Api till(server.url(), token, QStringLiteral("w1"));
        QCOMPARE(shop.productCount(), 261);
        const Json boot = post(till, "pos-sync/bootstrap").data;
        const QString hash = QString::fromStdString(boot["staff"][1]["pin_hash"]);
        QVERIFY(pin_hash::matches(QStringLiteral("9876"), hash));
        // The old PIN must stop working, not merely the new one start.
        QVERIFY(!pin_hash::matches(QString::fromLatin1(demo::kCashierPin), hash));
        const Json p = product(till, "Coca-Cola 50cl bottle");
        // The price was saved after the deliveries and without a stock figure, so this also shows
        // that a save leaves the stock as it was.
        QCOMPARE(p["stock"].get<double>(), colaStock + 20);
        QCOMPARE(p["sales_price"].get<double>(), 9.0);
        const Json scarf = product(till, "Kente scarf");
        QCOMPARE(scarf["stock"].get<double>(), 4.0);
        QVERIFY(scarf["item_code"] == Json("6039999999990"));
        const Json devices = post(till, "pos-sync/devices").data;
        QCOMPARE(devices["devices"].size(), size_t(1));
        QVERIFY(devices["devices"][0]["device_uid"] == Json("d-2"));
        const Json staff = post(till, "owner/staff").data;
        QVERIFY(staff["staff"][1]["has_pin"] == Json(true));
        QVERIFY(staff["staff"][0]["has_pin"] == Json(false));
    }

    void promotionAndCoupon() {
        demo::Shop shop("");
        FakeServer server;
        shop.serve(server);
        std::unique_ptr<Api> till = signedIn(server);
        QVERIFY(till);
        const std::string milo = product(*till, "Milo 400g tin")["xid"].get<std::string>();
        // The README's try sells three tins: the shop has them.
        QVERIFY(product(*till, "Milo 400g tin")["stock"].get<double>() >= 3);
        // Asks for the discount on qty tins at 52 each and returns the data alone. The coupon
        // field is sent even when it is empty.
        auto check = [&](double qty, const char* coupon) {
            return post(*till, "promotions/evaluate",
                        Json::object({{"items", Json::array({Json::object({{"product_id", milo},
                                                                           {"quantity", qty},
                                                                           {"unit_price", 52}})})},
                                      {"coupon_code", coupon}}))
                .data;
        };
        QCOMPARE(check(2, "")["discount"].get<double>(), 0.0);
        // Three tins reach the promotion and two do not. The 26 is half the price of one tin.
        QCOMPARE(check(3, "")["discount"].get<double>(), 26.0);
        const Json both = check(3, "welcome10");
        // The coupon's tenth is taken after the promotion: 3 * 52 - 26 = 130, which gives 13. On
        // the full 156 it would have been 15.6.
        QCOMPARE(both["discount"].get<double>(), 26.0 + 13.0);
        QCOMPARE(both["lines"].size(), size_t(2));
        QVERIFY(both["coupon_error"].is_null());
        // An unknown coupon is reported inside the data, beside the discount, and not as a failed
        // call.
        QVERIFY(check(1, "NOPE")["coupon_error"] == Json("This coupon does not exist."));
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestDemoServer)
#include "test_demo_server.moc"
