/*
 * Answers a till's requests from a shop held in memory: serve() ties protocol paths to handlers,
 * which work on one shared State and build the JSON reply. The route wrapper takes the State's
 * mutex and checks the token before a handler runs, so the State's own methods do neither. Stock
 * starts from the same built catalogue on each run, and load() replays the saved edits, sales,
 * returns and corrections on top of it. Handlers that change kept data call save() before they
 * answer. Reports, debts and the till summary are worked out from the booked sales on request.
 */
#include "demo_shop.h"

#include "support/fake_sales.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>

#include <crypt.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace demo {

using support::apiPath;
using support::HttpReply;
using support::HttpRequest;
using support::Json;

namespace {

constexpr int kCatalogPage = 100;
constexpr const char* kBranch = "w1";

// A barcode of the GS1 range 603 with its check digit.
std::string ean13(int n) {
    // The base has twelve digits, so a small n only fills its tail: 1 gives 603000000001.
    std::string digits = std::to_string(603000000000LL + n);
    int sum = 0;
    // Digits weigh 1 and 3 in turn from the left. For 603000000001 the sum is 6 + 3 + 1 * 3 = 12,
    // so the check digit is 8.
    for (size_t i = 0; i < 12; ++i)
        sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    // The outer remainder turns a 10 into 0: for n = 23 the sum is 6 + 3 + 2 + 9 = 20, and the
    // check digit is 0.
    digits += char('0' + (10 - sum % 10) % 10);
    return digits;
}

// Hashes with a new salt on each call, so the same PIN gives a different hash each time and hashes
// cannot be compared as text. Throws when the library gives no salt or no hash.
std::string bcrypt(const std::string& secret) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // With a null source the library draws the salt's random bytes from the system. The cost of 8
    // means 2^8 = 256 rounds, which keeps the start of the shop quick.
    if (!crypt_gensalt_rn("$2y$", 8, nullptr, 0, salt, sizeof salt))
        throw std::runtime_error("no bcrypt salt");
    crypt_data data{};
    const char* hash = crypt_rn(secret.c_str(), salt, &data, sizeof data);
    // The crypt functions report failure either as null or as a text that begins with an asterisk,
    // so both are tested.
    if (!hash || hash[0] == '*')
        throw std::runtime_error("bcrypt failed");
    // The hash points into the local data, and the returned string is copied from it before data
    // goes.
    return hash;
}

std::string randomToken() {
    std::random_device device;
    static const char hex[] = "0123456789abcdef";
    std::string token = "demo-";
    // Forty hex digits carry 160 random bits. The remainder by 16 favours no digit, because 16
    // divides the range of the device's values.
    for (int i = 0; i < 40; ++i)
        token += hex[device() % 16];
    return token;
}

// UTC with milliseconds, the form that summary() parses again from the till's opened_at.
std::string isoNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// The day is counted from the local date, while the time of day is a fixed 18:00 UTC.
std::string isoDayFromNow(int days) {
    return QDate::currentDate().addDays(days).toString(Qt::ISODate).toStdString() + "T18:00:00Z";
}

double round2(double v) {
    return std::round(v * 100.0) / 100.0;
}

// Reads an amount sent either as a number or as text, so 12.5 and "12.50" are the same. A missing
// key, another type or text that does not begin with a number gives 0, so callers cannot tell
// those from a real 0.
double numberAt(const Json& j, const char* key) {
    // The test for the key must come first, because reading a missing key from a constant JSON
    // object is undefined.
    if (!j.is_object() || !j.contains(key))
        return 0;
    const Json& v = j[key];
    if (v.is_number())
        return v.get<double>();
    if (v.is_string()) {
        try {
            // stod reads the leading number and ignores what follows it: "3 kg" gives 3.
            return std::stod(v.get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// Gives empty text when the key is missing or holds something other than text, so callers test
// only for empty.
std::string textAt(const Json& j, const char* key) {
    if (!j.is_object() || !j.contains(key) || !j[key].is_string())
        return {};
    return j[key].get<std::string>();
}

// The local day a sale was made, from its offline_created_at.
QDate saleDay(const Json& sale) {
    const QDateTime at = QDateTime::fromString(
        QString::fromStdString(textAt(sale, "offline_created_at")), Qt::ISODateWithMs);
    // Converted to local time because the reports count local days: in a zone one hour ahead of
    // UTC, a sale at 23:30 UTC belongs to the next day. A sale without a readable time counts as
    // today's.
    return at.isValid() ? at.toLocalTime().date() : QDate::currentDate();
}

// The one reply to a request without a valid token, for known and unknown paths alike.
HttpReply unauthorized() {
    return HttpReply::json(Json::object({{"message", "Unauthenticated."}}), 401);
}

}  // namespace

struct Shop::State {
    // Held for the whole of a request by the wrapper in serve(). It is not recursive, so a State
    // method that locked it again would block for good.
    std::mutex mutex;
    // Where save() writes and load() reads. Empty means nothing is kept, and both return at once.
    std::string file;
    // The booked sales. Money figures are computed from them and not kept as running totals, so
    // they cannot drift from the sales.
    support::SalesBook book;

    Json categories = Json::array();
    Json units = Json::array();
    // Only ever appended to, so the indexes in byXid stay right. An append can move the elements,
    // though, which ends references and pointers into it.
    std::vector<Json> products;           // in catalogue order
    std::map<std::string, size_t> byXid;  // product xid -> index
    std::map<std::string, double> startStock;
    // The due_amount here is the sample debt alone. customersNow() adds what the sales leave
    // unpaid to copies, so the debt is not added twice.
    std::vector<Json> customers;
    Json staff = Json::array();
    // The tokens now accepted. They are saved as well, so a till stays signed in when the shop
    // restarts.
    std::set<std::string> tokens;

    // Kept between runs.
    std::map<std::string, double> returned;  // "invoice|item" -> quantity given back
    // Also the source from which load() rebuilds the returned quantities, which are not saved
    // themselves.
    Json returns = Json::array();            // each return as it was recorded
    // While open it holds id, opened_at, opening_float, movements and cash_refunds. The sales of
    // the session are not stored here but picked out by time in summary().
    Json till = nullptr;                     // the open till session, or null
    // One report for each closed session. Their number also gives the next session its id.
    Json closings = Json::array();
    Json devices = Json::array();                // the tills registered, by device_uid
    // Kept apart from staff, which is built anew on each start, so that load() can lay these
    // hashes over the built ones.
    Json pins = Json::object();                  // staff xid -> PIN hash set by the owner
    // The order matters twice: a later save of a product overrides an earlier one, and a new
    // product gets its xid from its place in the catalogue.
    Json productEdits = Json::array();           // the owner's product saves, in order
    std::map<std::string, double> stockChanges;  // the owner's stock corrections

    // ---- The shop ----

    void addCategory(const std::string& xid, const std::string& name) {
        categories.push_back(Json::object({{"xid", xid}, {"name", name}}));
    }

    // Appends a product and returns a reference that holds only until the next append. The xid and
    // the barcode come from the position, so the first product is p1 with ean13(1). Saved sales
    // and edits name products by xid, so changing the order of the calls in buildShop() would tie
    // old records to other products.
    Json& addProduct(const std::string& name, const std::string& category, double price,
                     double stock, const char* unit = "pc") {
        const int n = int(products.size());
        Json p = Json::object();
        p["xid"] = "p" + std::to_string(n + 1);
        p["name"] = name;
        p["item_code"] = ean13(n + 1);
        p["image_url"] = "";
        p["product_type"] = "single";
        p["x_category_id"] = category;
        p["x_unit_id"] = unit;
        p["tax_rate"] = 0;
        p["tax_type"] = "inclusive";
        p["sales_price"] = price;
        p["stock"] = stock;
        p["track_serial"] = false;
        p["low_stock_alert"] = 5;
        p["updated_at"] = "2026-12-01T08:00:00Z";
        // Taken before the append, when the size is still the index the product is about to get.
        byXid[p["xid"].get<std::string>()] = products.size();
        startStock[p["xid"].get<std::string>()] = stock;
        products.push_back(std::move(p));
        return products.back();
    }

    // Builds the same catalogue on each run: 260 products, p1 to p260, so the first one the owner
    // adds becomes p261. Runs once, before load().
    void buildShop() {
        const std::pair<const char*, const char*> cats[] = {
            {"drinks", "Drinks"},       {"bakery", "Bakery"},
            {"dairy", "Dairy & eggs"},  {"grains", "Rice, flour & grains"},
            {"tins", "Tins & jars"},    {"snacks", "Snacks & sweets"},
            {"household", "Household"}, {"care", "Personal care"},
            {"fresh", "Fresh produce"}, {"phones", "Phones & accessories"},
            {"services", "Services"}};
        // The xids are what products carry in x_category_id, so the families below must use these
        // same words.
        for (const auto& [xid, name] : cats)
            addCategory(xid, name);
        units = Json::array({Json::object({{"xid", "pc"}, {"short_name", "pc"}}),
                             Json::object({{"xid", "kg"}, {"short_name", "kg"}}),
                             Json::object({{"xid", "pack"}, {"short_name", "pack"}})});

        // Each line of a family: base names crossed with sizes, each size at its price.
        struct Family {
            const char* category;
            std::vector<const char*> names;
            std::vector<std::pair<const char*, double>> sizes;
            const char* unit = "pc";
        };
        const std::vector<Family> families = {
            {"drinks",
             {"Coca-Cola", "Fanta Orange", "Sprite", "Malta Guinness", "Voltic Water",
              "Tampico Juice", "Lipton Ice Tea", "Alvaro Pear", "Sobolo", "Ginger Beer"},
             {{"33cl can", 6.5}, {"50cl bottle", 8}, {"1.5l bottle", 15}}},
            {"drinks",
             {"Milo", "Nescafe Classic", "Lipton Yellow Label", "Richoco", "Ovaltine"},
             {{"sachet", 2.5}, {"200g tin", 28}, {"400g tin", 52}}},
            {"bakery",
             {"Sugar bread", "Tea bread", "Butter bread", "Wheat bread", "Brown bread", "Meat pie",
              "Sausage roll", "Doughnut"},
             {{"small", 5}, {"medium", 10}, {"large", 16}}},
            {"dairy",
             {"Fan Milk Yoghurt", "Peak Milk", "Ideal Milk", "Cowbell Milk", "Farm eggs",
              "Lactogen", "Blue Band Margarine"},
             {{"small", 7}, {"medium", 18}, {"large", 35}}},
            {"grains",
             {"Royal Aroma Rice", "Gino Rice", "Uncle Sam Rice", "Golden Penny Flour", "Gari",
              "Oats", "Corn dough", "Spaghetti"},
             {{"1kg", 22}, {"5kg", 98}, {"25kg", 450}},
             "pack"},
            {"tins",
             {"Gino Tomato Paste", "Titus Sardines", "Geisha Mackerel", "Heinz Baked Beans",
              "Shito pepper sauce", "Mayonnaise", "Strawberry jam", "Peanut butter"},
             {{"small jar", 9}, {"medium jar", 17}, {"large jar", 29}}},
            {"snacks",
             {"Pringles", "Digestive Biscuits", "Cream Crackers", "Plantain chips", "Chocolate bar",
              "Chewing gum", "Groundnut brittle", "Popcorn"},
             {{"single", 4}, {"pack of 6", 20}, {"family pack", 38}}},
            {"household",
             {"Omo Detergent", "Key Soap", "Sunlight Dish Soap", "Toilet roll", "Mosquito coil",
              "Bleach", "Candles", "Matches", "Kitchen towel"},
             {{"single", 6}, {"pack", 24}, {"bulk", 60}}},
            {"care",
             {"Pepsodent Toothpaste", "Close-Up Toothpaste", "Nivea Lotion", "Vaseline",
              "Dettol Soap", "Shea butter", "Deodorant", "Sanitary pads"},
             {{"small", 8}, {"medium", 16}, {"large", 30}}},
            {"fresh",
             {"Tomatoes", "Onions", "Plantain", "Yam", "Cassava", "Garden eggs", "Pepper",
              "Oranges", "Pineapple", "Watermelon"},
             {{"1kg", 12}, {"5kg", 55}},
             "kg"},
            {"phones",
             {"Phone charger", "USB cable", "Earphones", "Power bank", "Screen protector",
              "Phone case", "Memory card 32GB"},
             {{"basic", 25}, {"premium", 60}}},
        };
        // The seed is fixed so the starting stocks are the same on each run. The file keeps what
        // changed and not the stock levels, so other starting values would shift each restored
        // stock.
        std::mt19937 rng(20261217);
        for (const Family& f : families) {
            for (const char* name : f.names) {
                for (const auto& [size, price] : f.sizes) {
                    // Gives 12 to 91 pieces. A plain remainder of the generator's output is the
                    // same with every standard library, which a library distribution does not
                    // promise.
                    const double stock = double(12 + rng() % 80);
                    addProduct(std::string(name) + " " + size, f.category, price, stock, f.unit);
                }
            }
        }

        // A few low in stock; not Milo, whose three tins are the README's first promotion try.
        for (const char* name : {"Ovaltine 400g tin", "Peak Milk large", "Pringles single",
                                 "Key Soap single", "Power bank premium"}) {
            // Two pieces are below the alert of 5 that addProduct() sets, so lowStock() counts
            // these products.
            for (Json& p : products)
                if (p["name"] == name)
                    p["stock"] = startStock[p["xid"].get<std::string>()] = 2;
        }
        // One near its expiry date.
        Json& milk = addProduct("Fresh milk 1l", "dairy", 14, 9);
        // Worked out at each start, so the date is three days ahead of the day the shop was
        // started, however old the file is.
        milk["expiry_date"] = isoDayFromNow(3);
        milk["expired_qty"] = 0;

        // Variants: a parent with its flavours.
        Json& parent = addProduct("Fan Ice lolly", "snacks", 3, 0);
        // Marks a product that only groups its flavours. It has no stock of its own, and
        // lowStock() leaves it out because it counts type "single" alone.
        parent["product_type"] = "variable";
        // Copied out now, because the appends in the loop can move the vector and leave parent
        // dangling.
        const std::string parentXid = parent["xid"].get<std::string>();
        for (const char* flavour :
             {"Fan Ice lolly, strawberry", "Fan Ice lolly, chocolate", "Fan Ice lolly, vanilla"}) {
            // A flavour keeps the type "single" and its own stock, so it is sold and counted like
            // any other product. Only parent_xid ties it to the group.
            Json& v = addProduct(flavour, "snacks", 3, 40);
            v["parent_xid"] = parentXid;
        }
        Json& shirtParent = addProduct("Shop T-shirt", "household", 45, 0);
        shirtParent["product_type"] = "variable";
        // A copy for the same reason as with the lolly above: shirtParent must not be used after
        // the next append.
        const std::string shirtXid = shirtParent["xid"].get<std::string>();
        for (const char* size : {"Shop T-shirt, M", "Shop T-shirt, L", "Shop T-shirt, XL"}) {
            Json& v = addProduct(size, "household", 45, 10);
            v["parent_xid"] = shirtXid;
        }

        // A phone sold by its serial number.
        Json& phone = addProduct("Tecno Spark 20 phone", "phones", 1450, 6);
        phone["track_serial"] = true;
        // Lower than the usual 5, so the six phones in stock do not count as low.
        phone["low_stock_alert"] = 2;

        // Services: no stock.
        for (const auto& [name, price] : std::vector<std::pair<const char*, double>>{
                 {"Phone screen repair", 250}, {"Home delivery", 15}, {"Gift wrapping", 5}}) {
            Json& s = addProduct(name, "services", price, 0);
            // The type that makes sold() and restock() leave the stock alone, so a service stays
            // at 0 however often it is sold.
            s["product_type"] = "service";
            s.erase("low_stock_alert");
        }

        // The limit and the debt stand side by side as plain numbers in the calls: c1 may owe up
        // to 500 and starts with 150.
        auto customer = [&](const char* xid, const char* name, const char* phone, double limit,
                            double due, bool walkIn = false) {
            customers.push_back(Json::object({{"xid", xid},
                                              {"name", name},
                                              {"phone", phone},
                                              {"walk_in", walkIn},
                                              {"credit_limit", limit},
                                              {"due_amount", due}}));
        };
        // The id c0 is repeated as walk_in_customer in bootstrap() and tested in returnLookup(),
        // so the three must change together.
        customer("c0", "Walk-in customer", "", 0, 0, true);
        customer("c1", "Ama Owusu", "0245551010", 500, 150);
        customer("c2", "Kojo Antwi", "0205552020", 300, 0);
        customer("c3", "Efua Boateng", "0265553030", 0, 0);
        customer("c4", "Yaw Darko", "0275554040", 1000, 0);
        customer("c5", "Akosua Frimpong", "0545555050", 200, 0);

        // One member starts with a PIN, hashed afresh at each start. A PIN set later through
        // setPin() replaces it when load() has run.
        staff = Json::array(
            {Json::object({{"xid", "u1"}, {"name", "Adwoa Mensah"}}),
             Json::object(
                 {{"xid", "u2"}, {"name", kCashierName}, {"pin_hash", bcrypt(kCashierPin)}}),
             Json::object({{"xid", "u3"}, {"name", "Efua Sarpong"}})});
    }

    // ---- Stock and sales ----

    const Json* productOf(const std::string& xid) const {
        // Null for an unknown xid, which callers must expect. The pointer is good until a product
        // is added.
        auto it = byXid.find(xid);
        return it == byXid.end() ? nullptr : &products[it->second];
    }

    // Takes a sale's quantities off the stock with sign 1, the value both callers pass. Stock is
    // not held at 0, so selling 3 of 2 leaves -1. Items with an unknown xid are skipped, and so
    // are services.
    void sold(const Json& sale, double sign) {
        if (!sale.contains("product_items") || !sale["product_items"].is_array())
            return;
        for (const Json& item : sale["product_items"]) {
            auto it = byXid.find(textAt(item, "xid"));
            if (it == byXid.end())
                continue;
            Json& p = products[it->second];
            if (p["product_type"] == "service")
                continue;
            // Rounded after each step, because quantities may be fractions: 9 less 0.35 stays 8.65
            // instead of gathering noise over many sales.
            p["stock"] = round2(p["stock"].get<double>() - sign * numberAt(item, "quantity"));
            p["updated_at"] = isoNow();
        }
    }

    // The sum of the sale's payments in all modes, or 0 when it has none, which makes the whole
    // sale unpaid.
    double paid(const Json& sale) const {
        double sum = 0;
        if (sale.contains("all_payments") && sale["all_payments"].is_array())
            for (const Json& p : sale["all_payments"])
                sum += numberAt(p, "amount");
        return round2(sum);
    }

    // The amount charged is the subtotal in the sale's details. The sale's lines are not added up,
    // so debts and reports follow the till's own figure.
    double totalOf(const Json& sale) const {
        return numberAt(sale.value("details", Json()), "subtotal");
    }

    // The ids are those bootstrap() hands out as payment modes. The names are used as keys too:
    // summary() looks up "Cash" for the drawer, so a new name here needs the same change there.
    std::string modeName(const std::string& xid) const {
        if (xid == "pm-cash")
            return "Cash";
        if (xid == "pm-momo")
            return "Mobile money";
        if (xid == "pm-card")
            return "Card";
        return "Other";
    }

    // What each customer owes: the sample debt and the unpaid rest of their sales.
    Json customersNow() const {
        Json out = Json::array();
        // Keyed by customer xid. Sales without a customer gather under an empty key, which no
        // customer in the list has.
        std::map<std::string, double> owed;
        for (const auto& b : book.bookings()) {
            const double left = round2(totalOf(b.sale) - paid(b.sale));
            // A rounded rest is either 0.01 or more, or no debt at all. An overpaid sale gives a
            // negative rest and is passed over, so it does not lower what the customer owes on
            // another.
            if (left > 0.009)
                owed[textAt(b.sale.value("details", Json()), "user_id")] += left;
        }
        // Each customer is taken by value, so the stored sample debt stays as built.
        for (Json c : customers) {
            const double extra = owed[c["xid"].get<std::string>()];
            if (extra > 0) {
                // With the sample debt of 150 and a sale of 80 on which 50 was paid, c1 is shown
                // owing 180.
                c["due_amount"] = round2(c["due_amount"].get<double>() + extra);
                c["updated_at"] = isoNow();
            }
            out.push_back(std::move(c));
        }
        return out;
    }

    // ---- Kept between runs ----

    void load() {
        // Puts the saved changes back onto the freshly built shop. Stock is rebuilt by replay: a
        // product that starts at 40, sells 3, gets 1 back and is corrected by +10 ends at 48.
        // Running it twice would count everything double.
        if (file.empty())
            return;
        QFile f(QString::fromStdString(file));
        // On the first run there is no file yet, and the shop stays as built.
        if (!f.open(QIODevice::ReadOnly))
            return;
        // With exceptions off, unreadable JSON gives a discarded value, which is not an object, so
        // the shop starts as built instead of failing.
        const Json saved = Json::parse(f.readAll().toStdString(), nullptr, false);
        if (!saved.is_object())
            return;
        // The owner's products first: sales may hold the products added.
        productEdits = saved.value("product_edits", Json::array());
        // Only edits that were accepted are in the file, and in the same order they give new
        // products the same xids as before.
        for (const Json& edit : productEdits)
            applyProduct(edit);
        std::vector<support::SalesBook::Booking> bookings;
        // The uid, the invoice and the sale are put back together, because invoices are what
        // returns refer to.
        for (const Json& b : saved.value("sales", Json::array()))
            bookings.push_back({textAt(b, "uid"), textAt(b, "invoice"), b.value("sale", Json())});
        book.restore(bookings);
        // The booking hook is not set yet while load() runs, so the restored sales must lower the
        // stock here.
        for (const auto& b : book.bookings())
            sold(b.sale, 1);
        for (const Json& t : saved.value("tokens", Json::array()))
            if (t.is_string())
                tokens.insert(t.get<std::string>());
        returns = saved.value("returns", Json::array());
        for (const Json& r : returns) {
            for (const Json& item : r.value("items", Json::array())) {
                const double q = numberAt(item, "quantity");
                // The key joins the invoice and the product just as returnLookup() and
                // returnProcess() do. Several returns of one item add up.
                returned[textAt(r, "invoice") + "|" + textAt(item, "item_xid")] += q;
                restock(textAt(item, "item_xid"), q);
            }
        }
        // A session left open when the shop stopped goes on, with its opening time and movements.
        // Without one the value is null, which means closed.
        till = saved.value("till", Json());
        closings = saved.value("closings", Json::array());
        devices = saved.value("devices", Json::array());
        // Held in a variable of its own because items() only refers to the object, and a temporary
        // would be gone before the loop began.
        const Json changes = saved.value("stock_changes", Json::object());
        for (const auto& [xid, change] : changes.items()) {
            if (change.is_number()) {
                stockChanges[xid] = change.get<double>();
                restock(xid, change.get<double>());
            }
        }
        pins = saved.value("pins", Json::object());
        // Staff whose PIN was never changed keep the hash from buildShop(), or none.
        for (Json& member : staff)
            if (pins.contains(member["xid"].get<std::string>()))
                member["pin_hash"] = pins[member["xid"].get<std::string>()];
    }

    // Writes the whole state each time, and load() must read whatever is added here. Stock levels,
    // debts and returned quantities are left out on purpose, since they follow from the records
    // that are written.
    void save() const {
        if (file.empty())
            return;
        Json sales = Json::array();
        for (const auto& b : book.bookings())
            sales.push_back(
                Json::object({{"uid", b.uid}, {"invoice", b.invoice}, {"sale", b.sale}}));
        Json out = Json::object();
        out["sales"] = std::move(sales);
        out["tokens"] = Json(tokens);
        out["returns"] = returns;
        out["till"] = till;
        out["closings"] = closings;
        out["devices"] = devices;
        out["pins"] = pins;
        out["product_edits"] = productEdits;
        out["stock_changes"] = Json(stockChanges);
        // QSaveFile writes to a temporary file and puts it in place on commit, so a run cut off
        // halfway leaves the previous file whole.
        QSaveFile f(QString::fromStdString(file));
        if (f.open(QIODevice::WriteOnly)) {
            f.write(QByteArray::fromStdString(out.dump(1)));
            f.commit();
        }
    }

    // Adds q to the stock, and q may be negative: adjustStock() passes -4 to take four away.
    // Unknown products and services are left as they are.
    void restock(const std::string& xid, double q) {
        auto it = byXid.find(xid);
        if (it == byXid.end())
            return;
        Json& p = products[it->second];
        if (p["product_type"] != "service") {
            p["stock"] = round2(p["stock"].get<double>() + q);
            p["updated_at"] = isoNow();
        }
    }

    // ---- Answers ----

    bool signedIn(const HttpRequest& r) const {
        // The token must be one that login or a refresh gave out and that has not been dropped
        // since.
        const std::string auth = r.header("Authorization");
        // The prefix "Bearer " has seven characters. It is tested first, because substr(7) throws
        // on a shorter header.
        return auth.rfind("Bearer ", 0) == 0 && tokens.count(auth.substr(7)) > 0;
    }

    std::string branchOf(const HttpRequest& r) const {
        // Only w2 is recognised; a missing or unknown branch counts as w1, so a request is never
        // refused for its branch.
        const std::string b = r.header("X-Warehouse-Id");
        return b == "w2" ? "w2" : kBranch;
    }

    Json user() const {
        Json u = Json::object(
            {{"xid", "u1"}, {"name", "Adwoa Mensah"}, {"email", ""}, {"phone", kLogin}});
        u["warehouse"] = Json::object({{"xid", kBranch}});
        return u;
    }

    HttpReply login(const HttpRequest& r) {
        const Json body = r.json();
        // The field is called email, but the value compared with it is the phone number that
        // user() returns.
        std::string login = textAt(body, "email");
        // Spaces are dropped, so a number typed in groups matches as well.
        login.erase(std::remove(login.begin(), login.end(), ' '), login.end());
        if (login != kLogin || textAt(body, "password") != kPassword)
            return HttpReply::error(422, "Wrong phone number or password.");
        const std::string token = randomToken();
        // Older tokens stay valid, so several tills can be signed in at once with the same
        // account.
        tokens.insert(token);
        // Saved before the reply leaves, so the till's token still works after a restart.
        save();
        return HttpReply::data(Json::object({{"token", token}, {"user", user()}}));
    }

    // Everything a till needs to set itself up, except products and customers, which have their
    // own paths. The branch changes only which one is given as "warehouse"; the staff, categories,
    // modes and tables are the same for both.
    Json bootstrap(const std::string& branch) const {
        Json boot = Json::object();
        boot["company"] =
            Json::object({{"name", "Adwoa's Mini-Mart"},
                          {"phone", "0302 000 111"},
                          {"currency", Json::object({{"symbol", "GH₵"}, {"code", "GHS"}})},
                          {"dial", "233"},
                          {"country", "GH"}});
        const Json branches = Json::array(
            {Json::object(
                 {{"xid", "w1"}, {"name", "Adwoa's Mini-Mart, Osu"}, {"phone", "0302 000 111"}}),
             Json::object(
                 {{"xid", "w2"}, {"name", "Adwoa's Mini-Mart, Tema"}, {"phone", "0303 000 222"}})});
        // The index follows the order of the list above: w1 is 0 and w2 is 1.
        boot["warehouse"] = branches[branch == "w2" ? 1 : 0];
        boot["warehouses"] = branches;
        boot["me"] = Json::object({{"xid", "u1"},
                                   {"name", "Adwoa Mensah"},
                                   {"is_admin", true},
                                   {"perms", Json::array()}});
        // Tells the till which tools the shop offers; the lists for bookings, job cards and
        // memberships are answered further down.
        boot["features"] =
            Json::array({"tables", "serials", "expiry", "bookings", "job_cards", "memberships"});
        boot["payment_modes"] = Json::array(
            {Json::object({{"xid", "pm-cash"}, {"name", "Cash"}, {"mode_type", "cash"}}),
             Json::object({{"xid", "pm-momo"}, {"name", "Mobile money"}, {"mode_type", "momo"}}),
             Json::object({{"xid", "pm-card"}, {"name", "Card"}, {"mode_type", "card"}})});
        boot["staff"] = staff;
        boot["categories"] = categories;
        boot["units"] = units;
        boot["walk_in_customer"] = Json::object({{"xid", "c0"}, {"name", "Walk-in customer"}});
        boot["branding"] = Json::object();
        Json tables = Json::array();
        for (int i = 1; i <= 8; ++i)
            tables.push_back(Json::object({{"name", "Table " + std::to_string(i)}}));
        boot["tables"] = std::move(tables);
        boot["labels"] = Json::object();
        return boot;
    }

    // One page of up to 100 products after the given xid. The 260 built products come as p1 to
    // p100, p101 to p200 and p201 to p260. New products go to the end, so one added between two
    // pages shifts nothing.
    HttpReply catalog(const HttpRequest& r) const {
        const std::string after = textAt(r.json(), "after");
        // A request without "after" starts at the first product.
        size_t start = 0;
        if (!after.empty()) {
            auto it = byXid.find(after);
            // An unknown xid starts at the end and gives an empty last page, so a till with a
            // stale position stops instead of starting over.
            start = it == byXid.end() ? products.size() : it->second + 1;
        }
        Json items = Json::array();
        for (size_t i = start; i < products.size() && items.size() < size_t(kCatalogPage); ++i)
            items.push_back(products[i]);
        Json page = Json::object();
        // On the third page 200 + 60 is not below 260, so next_after is null and the till has
        // reached the end.
        const bool more = start + items.size() < products.size();
        // Must be read before items is moved into the page below. It is not empty here, because
        // more being true means at least one product was taken.
        page["next_after"] = more ? Json(items.back()["xid"]) : Json();
        page["server_time"] = isoNow();
        page["products"] = std::move(items);
        return HttpReply::data(page);
    }

    // Works from the quantities and prices in the request and not from the catalogue, so a price
    // changed at the till counts as changed. Nothing is stored, so the till may ask as often as
    // the cart changes.
    HttpReply promotions(const HttpRequest& r) const {
        const Json body = r.json();
        double subtotal = 0;
        double milo = 0;
        double miloPrice = 0;
        for (const Json& item : body.value("items", Json::array())) {
            const double q = numberAt(item, "quantity");
            const double price = numberAt(item, "unit_price");
            subtotal += q * price;
            const Json* p = productOf(textAt(item, "product_id"));
            // The name's beginning decides, so all sizes of the product count together.
            if (p && (*p)["name"].get<std::string>().rfind("Milo", 0) == 0) {
                milo += q;
                // Sizes may have different prices, and the dearest in the cart sets the discount
                // for each third piece.
                miloPrice = std::max(miloPrice, price);
            }
        }
        Json lines = Json::array();
        double discount = 0;
        if (milo >= 3) {
            // Every third Milo at half price.
            const double off = round2(std::floor(milo / 3) * miloPrice * 0.5);
            lines.push_back(
                Json::object({{"name", "Milo: every third at half price"}, {"amount", off}}));
            discount += off;
        }
        // Stays null when no coupon was sent or the coupon is good, which tells the till that
        // nothing is wrong.
        Json couponError = nullptr;
        const std::string coupon = textAt(body, "coupon_code");
        if (!coupon.empty()) {
            std::string upper = coupon;
            // Makes a coupon typed in small letters match.
            std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
            if (upper == kCoupon) {
                // Ten percent of what is left after the first promotion. Three pieces at 52 make
                // 156, less 26 is 130, so the coupon takes 13 and the whole discount is 39.
                const double off = round2(std::max(0.0, subtotal - discount) * 0.10);
                lines.push_back(
                    Json::object({{"name", "Coupon WELCOME10: 10% off"}, {"amount", off}}));
                discount += off;
            } else {
                // A wrong coupon does not refuse the request; the other discount still applies and
                // the message goes along with it.
                couponError = "This coupon does not exist.";
            }
        }
        return HttpReply::data(Json::object(
            {{"discount", round2(discount)}, {"lines", lines}, {"coupon_error", couponError}}));
    }

    // ---- Figures ----

    struct Figures {
        double total = 0;
        int count = 0;
        // Adds up the unpaid rest of each sale by itself, so money paid over on one does not hide
        // a debt on another.
        double owed = 0;
        std::map<std::string, double> byMode;
        std::map<std::string, std::pair<double, double>> byProduct;  // name -> qty, total
        // Holds only days that had sales; report() fills in the rest.
        std::map<QDate, double> byDay;
    };

    // Adds up the sales whose local day lies from the first day to the last, both included. Sums
    // are left unrounded here and rounded by the callers when they build the reply.
    Figures figures(QDate from, QDate to) const {
        Figures f;
        for (const auto& b : book.bookings()) {
            const QDate day = saleDay(b.sale);
            if (day < from || day > to)
                continue;
            const double total = totalOf(b.sale);
            f.total += total;
            ++f.count;
            f.byDay[day] += total;
            const double left = total - paid(b.sale);
            // The rest is not rounded here, so the limit just under one hundredth keeps the noise
            // of doubles from counting as debt.
            if (left > 0.009)
                f.owed += left;
            for (const Json& p : b.sale.value("all_payments", Json::array()))
                f.byMode[modeName(textAt(p, "payment_mode_id"))] += numberAt(p, "amount");
            for (const Json& item : b.sale.value("product_items", Json::array())) {
                const Json* p = productOf(textAt(item, "xid"));
                // Items that match no product are put together under "Item", so their quantity and
                // money are not lost. Products with the same name also share one entry.
                const std::string name = p ? (*p)["name"].get<std::string>() : "Item";
                f.byProduct[name].first += numberAt(item, "quantity");
                f.byProduct[name].second += numberAt(item, "subtotal");
            }
        }
        return f;
    }

    // The n products sold in the largest quantity, whatever they earned. Fewer come back when
    // fewer were sold.
    static std::vector<std::pair<std::string, std::pair<double, double>>> best(const Figures& f,
                                                                               size_t n) {
        std::vector<std::pair<std::string, std::pair<double, double>>> v(f.byProduct.begin(),
                                                                         f.byProduct.end());
        // The entries come out of the map in order of name, and the stable sort keeps that order
        // among equal quantities, so the list does not jump between two requests.
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
            return a.second.first > b.second.first;
        });
        if (v.size() > n)
            v.resize(n);
        return v;
    }

    // Counts products at or below their alert, so exactly 5 left with an alert of 5 is low. Groups
    // and services are left out, since their stock of 0 means nothing.
    int lowStock() const {
        int n = 0;
        for (const Json& p : products)
            if (p["product_type"] == "single" && p.contains("low_stock_alert") &&
                p["stock"].get<double>() <= p["low_stock_alert"].get<double>())
                ++n;
        return n;
    }

    HttpReply dashboard() const {
        const QDate today = QDate::currentDate();
        const Figures now = figures(today, today);
        // Yesterday as a whole day, although today is still running, so the change is usually
        // negative in the morning.
        const Figures before = figures(today.addDays(-1), today.addDays(-1));
        Json d = Json::object();
        d["today"] = Json::object({{"total", round2(now.total)}, {"count", now.count}});
        // From 100 yesterday to 120 today gives 20. Without sales yesterday it is 0, which also
        // avoids dividing by zero.
        d["change_percent"] =
            before.total > 0 ? round2((now.total - before.total) / before.total * 100) : 0.0;
        double credit = 0;
        // Uses the same sum as the customer list, sample debt included, so the two agree.
        for (const Json& c : customersNow())
            credit += c["due_amount"].get<double>();
        d["outstanding_credit"] = round2(credit);
        d["low_stock_count"] = lowStock();
        // The shop has a single till session for all devices, so this is 1 or 0.
        d["open_tills"] = till.is_object() ? 1 : 0;
        Json modes = Json::array();
        for (const auto& [name, amount] : now.byMode)
            modes.push_back(Json::object({{"name", name}, {"amount", round2(amount)}}));
        d["payments_by_mode"] = std::move(modes);
        Json top = Json::array();
        for (const auto& [name, qt] : best(now, 5))
            top.push_back(Json::object({{"name", name}, {"quantity", qt.first}}));
        d["top_products"] = std::move(top);
        return HttpReply::data(d);
    }

    HttpReply report(const HttpRequest& r) const {
        // A missing or zero value becomes 1 day, and anything above 366 becomes 366, which bounds
        // the length of per_day.
        const int days = std::clamp(int(numberAt(r.json(), "days")), 1, 366);
        const QDate today = QDate::currentDate();
        // Today counts as one of the days: for 7 the range starts six days ago.
        const Figures f = figures(today.addDays(1 - days), today);
        Json d = Json::object();
        d["total"] = round2(f.total);
        d["count"] = f.count;
        d["owed"] = round2(f.owed);
        Json perDay = Json::array();
        // Runs from the oldest day to today, so the list is in order and has exactly as many
        // entries as days.
        for (int i = days - 1; i >= 0; --i) {
            const QDate day = today.addDays(-i);
            auto it = f.byDay.find(day);
            // A day without sales is written as 0, so the series has no gaps.
            perDay.push_back(Json::object({{"d", day.toString(Qt::ISODate).toStdString()},
                                           {"t", round2(it == f.byDay.end() ? 0 : it->second)}}));
        }
        d["per_day"] = std::move(perDay);
        Json modes = Json::array();
        for (const auto& [name, amount] : f.byMode)
            modes.push_back(Json::object({{"name", name}, {"a", round2(amount)}}));
        d["by_payment"] = std::move(modes);
        // Sales are not told apart by branch, so one entry carries the full figures.
        d["by_shop"] = Json::array({Json::object(
            {{"name", "Adwoa's Mini-Mart, Osu"}, {"n", f.count}, {"t", round2(f.total)}})});
        Json top = Json::array();
        for (const auto& [name, qt] : best(f, 10))
            top.push_back(
                Json::object({{"name", name}, {"q", qt.first}, {"t", round2(qt.second)}}));
        d["top_products"] = std::move(top);
        return HttpReply::data(d);
    }

    // ---- The till session ----

    Json summary() const {
        // The state of the open session, worked out again on each call. Without a session the
        // object is empty, so readers find no expected_cash in it.
        Json s = Json::object();
        if (!till.is_object())
            return s;
        const QDateTime opened = QDateTime::fromString(
            QString::fromStdString(textAt(till, "opened_at")), Qt::ISODateWithMs);
        double total = 0;
        int count = 0;
        std::map<std::string, double> byMode;
        for (const auto& b : book.bookings()) {
            const QDateTime at = QDateTime::fromString(
                QString::fromStdString(textAt(b.sale, "offline_created_at")), Qt::ISODateWithMs);
            // Sales made before the session opened are left out, and one made at the very moment
            // of opening counts. A sale with an unreadable time is counted, since nothing shows
            // that it is older.
            if (at.isValid() && opened.isValid() && at < opened)
                continue;
            total += totalOf(b.sale);
            ++count;
            for (const Json& p : b.sale.value("all_payments", Json::array()))
                byMode[modeName(textAt(p, "payment_mode_id"))] += numberAt(p, "amount");
        }
        // Money put into or taken from the drawer by hand. tillMovement() stores no other type
        // than "in" and "out", so each movement falls on one side.
        double in = 0, out = 0;
        for (const Json& m : till.value("movements", Json::array()))
            (textAt(m, "type") == "in" ? in : out) += numberAt(m, "amount");
        const double refunds = numberAt(till, "cash_refunds");
        const double opening = numberAt(till, "opening_float");
        s["opening_float"] = opening;
        s["sales_count"] = count;
        s["sales_total"] = round2(total);
        Json modes = Json::array();
        for (const auto& [name, amount] : byMode)
            modes.push_back(Json::object({{"name", name}, {"amount", round2(amount)}}));
        s["payments_by_mode"] = std::move(modes);
        s["cash_in"] = round2(in);
        s["cash_out"] = round2(out);
        s["cash_refunds"] = round2(refunds);
        // Only cash changes the drawer: 200 at opening, 340 in cash sales, 50 in, 30 out and 20
        // refunded give 540. Looking up "Cash" adds an empty entry when there was none, which is
        // harmless only because the list of modes is already built.
        s["expected_cash"] = round2(opening + byMode["Cash"] + in - out - refunds);
        return s;
    }

    Json register_() const {
        // The null tells the till that no session is open.
        if (!till.is_object())
            return nullptr;
        return Json::object({{"id", till.value("id", 1)}, {"opened_at", till["opened_at"]}});
    }

    HttpReply tillCurrent() const {
        return HttpReply::data(Json::object({{"register", register_()}, {"summary", summary()}}));
    }

    HttpReply tillOpen(const HttpRequest& r) {
        // A second opening is refused, because it would overwrite the running session and its
        // movements.
        if (till.is_object())
            return HttpReply::error(422, "The till is already open.");
        // Ids count up from 1: each closed session adds one to closings and only one can be open,
        // so after two closings the next id is 3.
        till = Json::object({{"id", int(closings.size()) + 1},
                             {"opened_at", isoNow()},
                             {"opening_float", numberAt(r.json(), "opening_float")},
                             {"movements", Json::array()},
                             {"cash_refunds", 0}});
        save();
        return tillCurrent();
    }

    HttpReply tillMovement(const HttpRequest& r) {
        if (!till.is_object())
            return HttpReply::error(422, "Open the till first.");
        const Json body = r.json();
        // Anything but "out" counts as money put in, a missing type too.
        const std::string type = textAt(body, "type") == "out" ? "out" : "in";
        till["movements"].push_back(Json::object({{"type", type},
                                                  {"amount", numberAt(body, "amount")},
                                                  {"reason", textAt(body, "reason")}}));
        save();
        return HttpReply::data(Json::object({{"summary", summary()}}));
    }

    HttpReply tillClose(const HttpRequest& r) {
        if (!till.is_object())
            return HttpReply::error(422, "The till is not open.");
        // Taken before the session is cleared below, since summary() is empty without one.
        const Json s = summary();
        const double counted = numberAt(r.json(), "counted_cash");
        Json report = Json::object({{"summary", s},
                                    {"counted_cash", counted},
                                    {"difference", round2(counted - numberAt(s, "expected_cash"))},
                                    {"cashier", "Adwoa Mensah"}});
        closings.push_back(report);
        // From here tillCurrent() reports no session and a new one can be opened.
        till = nullptr;
        save();
        return HttpReply::data(Json::object({{"report", report}}));
    }

    // ---- Returns ----

    const support::SalesBook::Booking* byInvoice(
        const std::string& invoice, std::vector<support::SalesBook::Booking>& all) const {
        // The result points into all, so the caller owns the list and must keep it as long as it
        // uses the booking. Returns null when no sale matches.
        all = book.bookings();
        // The number may be typed loosely: "inv- 12" becomes INV-12.
        std::string wanted = invoice;
        wanted.erase(std::remove(wanted.begin(), wanted.end(), ' '), wanted.end());
        std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::toupper);
        // The prefix may be left out, so 12 finds INV-12 as well.
        for (const auto& b : all)
            if (b.invoice == wanted || b.invoice == "INV-" + wanted)
                return &b;
        return nullptr;
    }

    HttpReply returnLookup(const HttpRequest& r) const {
        std::vector<support::SalesBook::Booking> all;
        // The list all is declared in this method so that b stays valid to its end.
        const auto* b = byInvoice(textAt(r.json(), "invoice"), all);
        if (!b)
            return HttpReply::error(404, "No sale has that invoice number.");
        const Json details = b->sale.value("details", Json());
        const std::string customerId = textAt(details, "user_id");
        std::string customer = "Walk-in customer";
        for (const Json& c : customers)
            if (c["xid"] == customerId)
                customer = c["name"].get<std::string>();
        Json items = Json::array();
        for (const Json& item : b->sale.value("product_items", Json::array())) {
            const std::string xid = textAt(item, "xid");
            const Json* p = productOf(xid);
            const double sold = numberAt(item, "quantity");
            // The key uses the invoice as booked and not as typed, or earlier returns would not be
            // found.
            auto it = returned.find(b->invoice + "|" + xid);
            const double back = it == returned.end() ? 0 : it->second;
            // Each line shows what was sold, what came back and what may still come back: of 3
            // sold and 1 returned, 2. The refund for one piece comes from the line's own subtotal,
            // so 3 for 50 gives 16.67.
            Json row = Json::object(
                {{"item_xid", xid},
                 {"name", p ? (*p)["name"] : Json("Item")},
                 {"sold", sold},
                 {"returned", back},
                 {"returnable", std::max(0.0, sold - back)},
                 {"unit_refund", sold > 0 ? round2(numberAt(item, "subtotal") / sold) : 0.0}});
            // Passed on only where the sale recorded serial numbers, so the till can show which
            // piece comes back.
            if (item.contains("serials"))
                row["serials"] = item["serials"];
            items.push_back(std::move(row));
        }
        // A sale without a customer counts as a walk-in sale, just like one booked on c0.
        Json order = Json::object({{"invoice_number", b->invoice},
                                   {"customer", customer},
                                   {"total", totalOf(b->sale)},
                                   {"is_walk_in", customerId.empty() || customerId == "c0"}});
        return HttpReply::data(Json::object({{"order", order}, {"items", items}}));
    }

    // Goes over the items twice: the first loop checks quantities and adds up the refund, the
    // second changes the stock. Joining them would leave half a return behind when a later item is
    // refused.
    HttpReply returnProcess(const HttpRequest& r) {
        const Json body = r.json();
        std::vector<support::SalesBook::Booking> all;
        const auto* b = byInvoice(textAt(body, "invoice"), all);
        if (!b)
            return HttpReply::error(404, "No sale has that invoice number.");
        Json record = body;
        // The record keeps the booked form of the number, because load() builds its keys from it.
        record["invoice"] = b->invoice;
        double refund = 0;
        for (const Json& item : body.value("items", Json::array())) {
            const std::string xid = textAt(item, "item_xid");
            const double q = numberAt(item, "quantity");
            for (const Json& line : b->sale.value("product_items", Json::array())) {
                if (textAt(line, "xid") != xid)
                    continue;
                const double sold = numberAt(line, "quantity");
                const double back = returned[b->invoice + "|" + xid];
                // The small allowance is for fractions: 0.3 less 0.1 comes out just under 0.2 in
                // doubles, and returning the remaining 0.2 must still pass.
                if (q <= 0 || q > sold - back + 1e-9)
                    return HttpReply::error(422, "More than was sold cannot be returned.");
                if (sold > 0)
                    refund += numberAt(line, "subtotal") / sold * q;
            }
        }
        for (const Json& item : body.value("items", Json::array())) {
            const std::string xid = textAt(item, "item_xid");
            const double q = numberAt(item, "quantity");
            // Counted at once, so the next lookup offers only what is left.
            returned[b->invoice + "|" + xid] += q;
            restock(xid, q);
        }
        // Only a cash refund takes money from the drawer, so others do not touch the expected
        // cash. With the till closed there is no session to charge.
        if (till.is_object() && textAt(body, "refund_method") == "cash")
            till["cash_refunds"] = round2(numberAt(till, "cash_refunds") + refund);
        // Kept as sent apart from the invoice, with the items that load() needs to put the stock
        // back.
        returns.push_back(record);
        save();
        return HttpReply::data(
            Json::object({{"message", "Return recorded."}, {"refund", round2(refund)}}));
    }

    // ---- The owner's products and stock ----

    HttpReply adjustStock(const HttpRequest& r) {
        const Json body = r.json();
        auto it = byXid.find(textAt(body, "xid"));
        if (it == byXid.end())
            return HttpReply::error(404, "No such product.");
        const double q = numberAt(body, "quantity");
        // Written as a negation so that it also refuses a value that is not a number, which text
        // such as "nan" would give.
        if (!(q > 0))
            return HttpReply::error(422, "The quantity must be more than 0.");
        const std::string xid = textAt(body, "xid");
        // The sign comes from the type and not from the quantity. Anything but "subtract" adds.
        const double change = textAt(body, "type") == "subtract" ? -q : q;
        restock(xid, change);
        // One net figure for each product: +10 and then -4 leaves 6, which load() applies in one
        // step.
        stockChanges[xid] += change;
        save();
        return HttpReply::data(Json::object({{"stock", products[it->second]["stock"]}}));
    }

    // An owner's new or changed product; replayed in order when the shop starts again.
    std::string applyProduct(const Json& body) {
        // Gives empty text when the edit was applied, otherwise the reason it was refused.
        // Refusals come before anything is added or changed, so a refused edit leaves no half-made
        // product.
        const std::string name = textAt(body, "name");
        if (name.empty())
            return "The product needs a name.";
        Json* p = nullptr;
        const std::string xid = textAt(body, "xid");
        // An xid means a change to that product, and none means a new one.
        if (!xid.empty()) {
            auto it = byXid.find(xid);
            if (it == byXid.end())
                return "No such product.";
            p = &products[it->second];
        } else {
            // The category and the price are placeholders that the lines below fill in. Opening
            // stock counts for a new product only; later corrections go through adjustStock().
            p = &addProduct(name, "household", 0, numberAt(body, "opening_stock"));
        }
        (*p)["name"] = name;
        // The type, the code and the category keep their value when the edit leaves them empty.
        // The name and the price are set by each edit.
        if (const std::string type = textAt(body, "product_type"); !type.empty())
            (*p)["product_type"] = type;
        if (const std::string code = textAt(body, "item_code"); !code.empty())
            (*p)["item_code"] = code;
        (*p)["sales_price"] = numberAt(body, "sales_price");
        if (const std::string category = textAt(body, "category_xid"); !category.empty())
            (*p)["x_category_id"] = category;
        // Only a number is taken, because lowStock() reads the alert as one and would throw on
        // text.
        if (body.contains("stock_alert") && body["stock_alert"].is_number())
            (*p)["low_stock_alert"] = body["stock_alert"];
        (*p)["updated_at"] = isoNow();
        return {};
    }

    HttpReply saveProduct(const HttpRequest& r) {
        const Json body = r.json();
        const std::string problem = applyProduct(body);
        if (!problem.empty())
            return HttpReply::error(422, problem);
        // Recorded only once it was accepted, so the replay at the next start succeeds in the same
        // way.
        productEdits.push_back(body);
        save();
        return HttpReply::data(Json::object());
    }

    // ---- Staff and tills ----

    HttpReply registerDevice(const HttpRequest& r) {
        const Json body = r.json();
        const std::string uid = textAt(body, "device_uid");
        if (uid.empty())
            return HttpReply::error(422, "The till has no device id.");
        // Built from chosen fields, so whatever else the till sends is not stored.
        Json entry = Json::object({{"device_uid", uid},
                                   {"name", textAt(body, "name")},
                                   {"platform", textAt(body, "platform")},
                                   {"last_seen_at", isoNow()}});
        bool known = false;
        for (Json& d : devices)
            if (d["device_uid"] == uid) {
                // A till that registers again replaces its entry in place, so it takes up one
                // place in the list however often it starts.
                d = entry;
                known = true;
            }
        if (!known)
            devices.push_back(std::move(entry));
        save();
        return HttpReply::data(Json::object());
    }

    HttpReply deviceList() const {
        // The active count is simply the number of registered tills, whenever they were last seen.
        return HttpReply::data(
            Json::object({{"devices", devices}, {"active", int(devices.size())}, {"limit", 5}}));
    }

    HttpReply removeDevice(const HttpRequest& r) {
        const std::string uid = textAt(r.json(), "device_uid");
        // Copies all entries but the one to remove. An id that is not in the list changes nothing
        // and gets the same reply.
        Json kept = Json::array();
        for (const Json& d : devices)
            if (d["device_uid"] != uid)
                kept.push_back(d);
        devices = std::move(kept);
        save();
        return HttpReply::data(Json::object());
    }

    HttpReply staffList() const {
        Json out = Json::array();
        // Given out by position in staff, so the owner, who comes first, shows the number used to
        // sign in.
        const char* phones[] = {kLogin, "0244000002", "0244000003"};
        for (size_t i = 0; i < staff.size(); ++i) {
            const Json& m = staff[i];
            // The reply says whether a PIN is set and leaves the hash itself out.
            out.push_back(Json::object({{"xid", m["xid"]},
                                        {"name", m["name"]},
                                        {"phone", phones[i % 3]},
                                        {"email", ""},
                                        {"active", true},
                                        {"has_pin", !textAt(m, "pin_hash").empty()}}));
        }
        return HttpReply::data(Json::object({{"staff", out}}));
    }

    HttpReply setPin(const HttpRequest& r) {
        const Json body = r.json();
        const std::string xid = textAt(body, "user_id");
        const std::string pin = textAt(body, "pin");
        // Checked on the text and not as a number, so a PIN such as 0042 keeps its zeros. The
        // limits are 4 and 6 digits, both included.
        if (pin.size() < 4 || pin.size() > 6 ||
            !std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return HttpReply::error(422, "A PIN has 4 to 6 digits.");
        for (Json& m : staff) {
            if (m["xid"] == xid) {
                m["pin_hash"] = bcrypt(pin);
                // The copy in pins is what gets saved. The one in staff serves the bootstrap of
                // this run.
                pins[xid] = m["pin_hash"];
                save();
                return HttpReply::data(Json::object());
            }
        }
        return HttpReply::error(404, "No such member of staff.");
    }

    // ---- Business tools ----

    static HttpReply jobs() {
        // Builds one card, so all three carry the same fields. The last two amounts are the price
        // and what is still unpaid.
        auto job = [](const char* xid, const char* number, const char* item, const char* who,
                      const char* identifier, const char* status, double total, double balance,
                      bool overdue) {
            return Json::object({{"xid", xid},
                                 {"number", number},
                                 {"item", item},
                                 {"customer_name", who},
                                 {"identifier", identifier},
                                 {"status", status},
                                 {"priority", "normal"},
                                 {"overdue", overdue},
                                 {"total", total},
                                 {"balance", balance}});
        };
        // The figures are written out and not computed, so they must be changed along with the
        // jobs: the unpaid 250, 80 and 0 make 330.
        return HttpReply::data(Json::object(
            {{"jobs",
              Json::array({job("j1", "J-2041", "Tecno Spark 10 (cracked screen)", "Ama Owusu",
                               "IMEI 356789104512", "received", 250, 250, false),
                           job("j2", "J-2038", "Samsung A14 (no charging)", "Kojo Antwi",
                               "IMEI 351234509876", "in_progress", 180, 80, true),
                           job("j3", "J-2035", "iPhone 11 (battery)", "Yaw Darko",
                               "IMEI 353322110044", "ready", 420, 0, false)})},
             {"stats", Json::object({{"open", 3},
                                     {"ready", 1},
                                     {"overdue", 1},
                                     {"collected_today", 0},
                                     {"uncollected_value", 330}})}}));
    }

    static HttpReply bookings() {
        const QDate today = QDate::currentDate();
        // Days are counted from today, so the bookings always look current: 0 is today and 3 is in
        // three days.
        auto at = [&](int d, const char* time) {
            return today.addDays(d).toString(Qt::ISODate).toStdString() + " " + time;
        };
        auto booking = [](const char* xid, const char* number, const char* who,
                          const char* resource, std::string from, std::string to,
                          const char* status, double amount, double balance) {
            // The deposit is what has been paid already: 250 with 150 still open gives 100.
            return Json::object({{"xid", xid},
                                 {"number", number},
                                 {"customer_name", who},
                                 {"resource", resource},
                                 {"starts_at", from},
                                 {"ends_at", to},
                                 {"amount", amount},
                                 {"deposit", amount - balance},
                                 {"balance", balance},
                                 {"status", status}});
        };
        // These figures are fixed too and must fit the list: the deposits 600, 100 and 0 make 700.
        return HttpReply::data(Json::object(
            {{"bookings",
              Json::array({booking("b1", "BK-301", "Yaw Darko", "Party tent and 50 chairs",
                                   at(0, "08:00"), at(1, "18:00"), "checked_in", 600, 0),
                           booking("b2", "BK-302", "Akosua Frimpong", "Delivery van",
                                   at(0, "14:00"), at(0, "17:00"), "confirmed", 250, 150),
                           booking("b3", "BK-303", "Kojo Antwi", "Party tent and 50 chairs",
                                   at(3, "08:00"), at(4, "18:00"), "pending", 600, 600)})},
             {"stats", Json::object({{"arrivals", 1},
                                     {"departures", 0},
                                     {"in_house", 1},
                                     {"occupancy", 50},
                                     {"deposits_held", 700}})}}));
    }

    static HttpReply members() {
        auto member = [](const char* xid, const char* name, const char* number, const char* plan,
                         const std::string& ends, double owes, const char* state, int left) {
            return Json::object({{"xid", xid},
                                 {"name", name},
                                 {"number", number},
                                 {"plan", plan},
                                 {"ends_on", ends},
                                 {"balance_due", owes},
                                 {"state", state},
                                 {"days_left", left}});
        };
        const QDate today = QDate::currentDate();
        // Takes negative values as well: -10 gives a membership that ended ten days ago.
        auto day = [&](int d) { return today.addDays(d).toString(Qt::ISODate).toStdString(); };
        // The end dates and the days left are given separately and must agree, as 120 and 120 do.
        // The two active members include the one about to expire.
        return HttpReply::data(Json::object(
            {{"members", Json::array({member("m1", "Akosua Frimpong", "M-101", "Savings club, gold",
                                             day(120), 0, "active", 120),
                                      member("m2", "Kojo Antwi", "M-102", "Savings club", day(4),
                                             20, "expiring", 4),
                                      member("m3", "Efua Boateng", "M-103", "Savings club",
                                             day(-10), 0, "expired", 0)})},
             {"stats", Json::object({{"active", 2},
                                     {"expiring", 1},
                                     {"visits_today", 0},
                                     {"owing", 20},
                                     {"new_this_month", 1}})}}));
    }
};

// The order is fixed: load() needs the built catalogue, and the booking hook comes last so that it
// does not run for restored sales. No lock is taken, since no server has the state yet.
Shop::Shop(std::string stateFile) : m_state(std::make_shared<State>()) {
    m_state->file = std::move(stateFile);
    m_state->buildShop();
    m_state->load();
    // Every sale booked the first time lowers the stock and is written down at once. The book
    // calls this while a request holds the shop's lock.
    State* state = m_state.get();
    // A plain pointer is enough, because the book is part of the State. A shared one would make
    // the State hold itself and never be freed.
    m_state->book.onBooked(
        [state](const support::SalesBook::Booking& b) { state->sold(b.sale, 1); });
}

// Handlers hold their own share of the State, so a server that still has them can go on answering
// after the shop is gone.
Shop::~Shop() = default;

int Shop::productCount() const {
    // Counts everything in the catalogue, with groups, flavours, services and the products the
    // owner added. It locks because a server may be changing the list meanwhile.
    std::lock_guard lock(m_state->mutex);
    return int(m_state->products.size());
}

void Shop::serve(support::FakeServer& server) {
    std::shared_ptr<State> s = m_state;
    using Handler = std::function<HttpReply(State&, const HttpRequest&)>;
    // A path of the protocol: answered under the shop's lock, and only to a signed-in till
    // unless open is set.
    auto route = [&server, s](const char* path, Handler handler, bool open = false) {
        server.on(apiPath(path), [s, handler, open](const HttpRequest& r) {
            // Held until the handler has returned, its save() included, so requests are answered
            // one at a time and the file matches one state.
            std::lock_guard lock(s->mutex);
            if (!open && !s->signedIn(r))
                return unauthorized();
            return handler(*s, r);
        });
    };
    // For paths a till asks although the demo shop has nothing to tell it: success with an empty
    // object, so the till goes on.
    auto empty = [](State&, const HttpRequest&) { return HttpReply::data(Json::object()); };

    route(
        "auth/login", [](State& st, const HttpRequest& r) { return st.login(r); }, true);
    // Open like the login, because a till asks this before it has a token and should get the
    // explanation rather than a 401.
    route(
        "auth/device-login",
        [](State&, const HttpRequest&) {
            return HttpReply::error(422, "Fingerprint sign-in is not set up in the demo shop.");
        },
        true);
    route("auth/refresh-token", [](State& st, const HttpRequest& r) {
        // The wrapper has already checked the header, so it is long enough for substr(7). The old
        // token stops working at once.
        st.tokens.erase(r.header("Authorization").substr(7));
        const std::string token = randomToken();
        st.tokens.insert(token);
        st.save();
        return HttpReply::data(Json::object({{"token", token}}));
    });
    route("auth/logout", [](State& st, const HttpRequest& r) {
        // Drops this till's token only, so others on the same account stay signed in.
        st.tokens.erase(r.header("Authorization").substr(7));
        st.save();
        return HttpReply::data(Json::object());
    });
    route("remember-device", [](State&, const HttpRequest&) {
        return HttpReply::error(422, "Fingerprint sign-in is not set up in the demo shop.");
    });
    route("forget-device", empty);
    route("delete-account", [](State&, const HttpRequest&) {
        return HttpReply::error(422, "The demo shop cannot be deleted.");
    });
    route("pos-sync/register",
          [](State& st, const HttpRequest& r) { return st.registerDevice(r); });
    route("pos-sync/pin", [](State& st, const HttpRequest& r) { return st.setPin(r); });
    route("owner/staff", [](State& st, const HttpRequest&) { return st.staffList(); });
    route("owner/stock", [](State& st, const HttpRequest& r) { return st.adjustStock(r); });
    route("owner/products/save", [](State& st, const HttpRequest& r) { return st.saveProduct(r); });
    route("pos-sync/bootstrap", [](State& st, const HttpRequest& r) {
        return HttpReply::data(st.bootstrap(st.branchOf(r)));
    });
    route("pos-sync/catalog", [](State& st, const HttpRequest& r) { return st.catalog(r); });
    // All customers fit into one page, so next_after is null at once and no position is read from
    // the request.
    route("pos-sync/customers", [](State& st, const HttpRequest&) {
        Json page = Json::object(
            {{"customers", st.customersNow()}, {"next_after", nullptr}, {"server_time", isoNow()}});
        return HttpReply::data(page);
    });
    route("pos-sync/sales", [](State& st, const HttpRequest& r) {
        // New sales reach the stock inside this call, through the hook set in the constructor.
        // What the book answers is passed on unchanged.
        HttpReply reply = st.book.answer(r);
        // Comes after the answer, so the sales just booked are in the file before the till learns
        // that they arrived.
        st.save();
        return reply;
    });
    route("pos-sync/devices", [](State& st, const HttpRequest&) { return st.deviceList(); });
    route("pos-sync/devices/remove",
          [](State& st, const HttpRequest& r) { return st.removeDevice(r); });
    route("promotions/evaluate", [](State& st, const HttpRequest& r) { return st.promotions(r); });
    route("dashboard-today", [](State& st, const HttpRequest&) { return st.dashboard(); });
    route("owner/report", [](State& st, const HttpRequest& r) { return st.report(r); });
    route("pos/till/current", [](State& st, const HttpRequest&) { return st.tillCurrent(); });
    route("pos/till/open", [](State& st, const HttpRequest& r) { return st.tillOpen(r); });
    route("pos/till/movement", [](State& st, const HttpRequest& r) { return st.tillMovement(r); });
    route("pos/till/close", [](State& st, const HttpRequest& r) { return st.tillClose(r); });
    route("pos/return/lookup", [](State& st, const HttpRequest& r) { return st.returnLookup(r); });
    route("pos/return/process",
          [](State& st, const HttpRequest& r) { return st.returnProcess(r); });
    route("bookings/setup", empty);
    route("bookings/list", [](State&, const HttpRequest&) { return State::bookings(); });
    route("jobs/setup", empty);
    route("jobs/list", [](State&, const HttpRequest&) { return State::jobs(); });
    route("memberships/setup", empty);
    route("memberships/list", [](State&, const HttpRequest&) { return State::members(); });

    // The reachability check is a GET without a token.
    server.on(apiPath("app"), HttpReply::data(Json::object({{"name", "Corvane demo shop"}})));
    // Any path not named above. The token is checked first, so a till that is not signed in learns
    // that rather than that the path is missing.
    server.otherwise([s](const HttpRequest& r) {
        std::lock_guard lock(s->mutex);
        if (!s->signedIn(r))
            return unauthorized();
        return HttpReply::error(404, "The demo shop does not offer this.");
    });
}

}  // namespace demo
