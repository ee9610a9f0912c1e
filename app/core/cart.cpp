/*
 * Prices an open sale and turns it into JSON, both for the server and for local storage. A line
 * holds its product row and works out prices from it on each call, so a changed row or quantity
 * shows at once in the line and in the ticket's sums. Amounts pass a check before they are kept:
 * the line constructor and setters go through refusal() or requireDiscount(), and the ticket
 * checks its two discounts the same way. The ticket adds up lines that are already rounded, then
 * takes its own discounts off. toJson() and fromJson() form a pair: the reader accepts absent or
 * null members but throws on most members of a wrong type.
 */
#include "core/cart.h"

#include "core/clock.h"
#include "core/json_members.h"
#include "core/money.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// QString holds UTF-16 while the JSON library expects UTF-8 in its strings, so text crosses
// between the two through this function and text().
std::string utf8(const QString& s) {
    return s.toStdString();
}
QString text(const Json& j) {
    return QString::fromStdString(j.get<std::string>());
}

// A row value that may be missing, null or of another type reads as the fallback.
double number(const Json& row, const char* key, double fallback) {
    if (!row.is_object())
        return fallback;
    // The type test matters as much as the lookup: get<double>() would throw on a price stored as
    // text, whereas here "12.50" in quotes gives the fallback.
    const auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<double>() : fallback;
}

// Keeps "no number here" apart from a real 0, which number() cannot do once its fallback is 0.
// unitPrice() and the amount checks depend on that difference.
std::optional<double> optionalNumber(const Json& row, const char* key) {
    if (!row.is_object())
        return std::nullopt;
    const auto it = row.find(key);
    if (it == row.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

using json_members::member;

// Strict on purpose, unlike number(): name() and xid() identify the product, so a missing or
// non-text value throws instead of passing on as empty text.
QString requiredText(const Json& row, const char* key) {
    const Json* v = member(row, key);
    if (v == nullptr || !v->is_string())
        throw std::runtime_error(std::string("Product row without a text ") + key);
    return text(*v);
}

// The server wants ids as text; a missing id is the empty text.
std::string idText(const Json& row, const char* key) {
    const Json* v = member(row, key);
    if (v == nullptr || v->is_null())
        return {};
    // A numeric id 12 becomes "12" through dump(). Text has to skip dump(), which would wrap it in
    // quotation marks.
    return v->is_string() ? v->get<std::string>() : v->dump();
}

// Text form of a JSON value read where text is expected: strings as they are, others dumped.
QString textForm(const Json& v) {
    return v.is_string() ? text(v) : QString::fromStdString(v.dump());
}

Json textArray(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list)
        out.push_back(utf8(s));
    return out;
}

// Writes null rather than leaving the key out, so a stored record has the same keys for each
// ticket. textOrNothing() reads that null back as nothing.
Json optionalText(const std::optional<QString>& s) {
    return s ? Json(utf8(*s)) : Json(nullptr);
}
Json optionalMap(const std::optional<Json>& m) {
    return m ? *m : Json(nullptr);
}

// ISO-8601 local time to the millisecond, without a zone.
QString localIso(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Marked noreturn so that the readers below can go on after a failed check as if the value were
// good, with no else branch.
[[noreturn]] void malformed(const std::string& what) {
    throw std::runtime_error("Malformed open sale: " + what);
}

// Callers pass a rec already known to be an object. Treating null like a missing key lets the
// readers take back the nulls that toJson() writes.
bool absentOrNull(const Json& rec, const char* key) {
    const auto it = rec.find(key);
    return it == rec.end() || it->is_null();
}

// Only a missing or null value becomes 0; a wrong type is an error, so a damaged discount is not
// silently dropped. The where text goes before the key: "line " and "discount" give "line discount
// is not a number".
double numberOrZero(const Json& rec, const char* key, const std::string& where) {
    if (absentOrNull(rec, key))
        return 0;
    const Json& v = rec.at(key);
    if (!v.is_number())
        malformed(where + key + " is not a number");
    return v.get<double>();
}

std::optional<Json> objectOrNothing(const Json& rec, const char* key) {
    if (absentOrNull(rec, key))
        return std::nullopt;
    const Json& v = rec.at(key);
    if (!v.is_object())
        malformed(std::string(key) + " is not an object");
    return v;
}

std::optional<QString> textOrNothing(const Json& rec, const char* key) {
    if (absentOrNull(rec, key))
        return std::nullopt;
    const Json& v = rec.at(key);
    if (!v.is_string())
        malformed(std::string(key) + " is not text");
    return text(v);
}

// An array member; absent or null reads as empty.
const Json& arrayOrEmpty(const Json& rec, const char* key, const std::string& where) {
    // Static because the function returns a reference: a local array would be gone before the
    // caller's loop began. The other return refers into rec, so rec must outlive the loop.
    static const Json empty = Json::array();
    if (absentOrNull(rec, key))
        return empty;
    const Json& v = rec.at(key);
    if (!v.is_array())
        malformed(where + key + " is not a list");
    return v;
}

// Ends in the checking constructor, so besides the malformed() errors a stored line can raise
// AmountError when its row and quantity no longer make a sellable line.
CartLine lineFromJson(const Json& l) {
    if (!l.is_object())
        malformed("a line is not an object");
    const auto product = l.find("product");
    if (product == l.end() || !product->is_object())
        malformed("a line has no product");
    const auto qty = l.find("qty");
    if (qty == l.end() || !qty->is_number())
        malformed("a line has no numeric qty");
    const double discount = numberOrZero(l, "discount", "line ");
    QStringList serials;
    // Serials that were stored as numbers are kept as their text form instead of making the whole
    // sale unreadable.
    for (const Json& s : arrayOrEmpty(l, "serials", "line "))
        serials << textForm(s);
    return CartLine(*product, qty->get<double>(), discount, serials);
}

// JSON numbers come in three storage kinds, and each is range-checked in its own type before the
// cast, because a narrowing cast of an oversized value would give a wrong number or undefined
// behaviour.
int saleNumber(const Json& rec) {
    const auto it = rec.find("no");
    if (it == rec.end() || !it->is_number())
        malformed("no is missing or not a number");
    if (it->is_number_float()) {
        // Drops the fraction towards zero, so 7.9 reads as 7 and -7.9 as -7. The range test below
        // is written as a negation so that NaN, for which every comparison is false, is refused as
        // well.
        const double n = std::trunc(it->get<double>());
        if (!(n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()))
            malformed("no is out of range");
        return static_cast<int>(n);
    }
    if (it->is_number_unsigned()) {
        const auto n = it->get<std::uint64_t>();
        // Compared as unsigned: a value above the signed 64-bit range would turn negative if it
        // were read as int64 first, and could then slip past the upper bound.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            malformed("no is out of range");
        return static_cast<int>(n);
    }
    const auto n = it->get<std::int64_t>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        malformed("no is out of range");
    return static_cast<int>(n);
}

}  // namespace

QDateTime parseIsoDateTime(const QString& s) {
    QString v = s.trimmed();
    // Index 10 is the place right after the ten characters of yyyy-MM-dd. The size test comes
    // first because at(10) is out of bounds on a bare date.
    if (v.size() > 10 && v.at(10) == QLatin1Char(' '))
        v[10] = QLatin1Char('T');
    QDateTime t = QDateTime::fromString(v, Qt::ISODateWithMs);
    if (!t.isValid())
        return {};
    // Text without a zone is already read as local time and keeps its clock time; text with a zone
    // or offset is shifted to the local clock here.
    return t.toLocalTime();
}

// ---- CartLine ----

namespace {

// A number the row holds that must be a sale amount when it is there at all.
bool saleAmountOrAbsent(const Json& row, const char* key) {
    // A value that is not a number passes too, since pricing ignores it: number() and unitPrice()
    // read such a member as if it were missing.
    const auto v = optionalNumber(row, key);
    return !v || isSaleAmount(*v);
}

// Used for messages only. It falls back to a general phrase where CartLine::name() would throw, so
// a row without a usable name still gets a proper refusal.
QString productName(const Json& row) {
    const Json* name = member(row, "name");
    return name != nullptr && name->is_string() && !name->get<std::string>().empty()
               ? text(*name)
               : QStringLiteral("This product");
}

void requireDiscount(double discount) {
    if (!isSaleAmount(discount))
        throw AmountError("The discount is not a valid amount.");
}

}  // namespace

// Checks go from the parts to the whole: the row's numbers, the quantity, one unit with tax, then
// the full line. The later products are computed only from values that already passed, and the
// first failure decides which sentence is returned.
std::optional<QString> CartLine::refusal(const Json& product, double qty) {
    const QString name = productName(product);
    if (!saleAmountOrAbsent(product, "price") || !saleAmountOrAbsent(product, "wholesale_price") ||
        !saleAmountOrAbsent(product, "tax_rate"))
        return name + QStringLiteral(
                          " cannot be sold: its price is not a valid amount. "
                          "Correct the price, then sync.");
    if (!isSaleAmount(qty))
        return QStringLiteral("The quantity of ") + name +
               QStringLiteral(" is not a valid number.");
    // The prices alone are sale amounts; what they make with this quantity must be too.
    const CartLine probe(product, qty, 0, {}, Unchecked{});
    // Valid parts can still make too much together: a price at 0.6 of the limit with an exclusive
    // tax rate of 100 gives a unit of 1.2 times the limit. The probe is built unchecked because
    // the public constructor calls refusal() and would recurse without end.
    if (!isSaleAmount(probe.unitTotal()))
        return name + QStringLiteral(
                          " cannot be sold: its price is not a valid amount. "
                          "Correct the price, then sync.");
    // The probe carries the real quantity, so unitTotal() has already chosen between the normal
    // and the wholesale price for this very line.
    if (!isSaleAmount(probe.unitTotal() * qty))
        return QStringLiteral("The quantity of ") + name +
               QStringLiteral(" makes a line too large for one sale.");
    return std::nullopt;
}

CartLine::CartLine(Json product, double qty, double discount, QStringList serials)
    : CartLine(std::move(product), qty, discount, std::move(serials), Unchecked{}) {
    // Tests the members, not the parameters, because product was moved from in the delegation
    // above and no longer holds the row.
    if (const std::optional<QString> why = refusal(m_product, m_qty))
        throw AmountError(why->toStdString());
    requireDiscount(m_discount);
}

// Stores the values as given. It exists for refusal()'s probe and as the first step of the public
// constructor, which does the checking afterwards.
CartLine::CartLine(Json product, double qty, double discount, QStringList serials, Unchecked)
    : m_product(std::move(product)),
      m_qty(qty),
      m_discount(discount),
      m_serials(std::move(serials)) {}

// The new row is checked with the current quantity before it is moved in, so a throw leaves the
// old row in place.
void CartLine::setProduct(Json product) {
    if (const std::optional<QString> why = refusal(product, m_qty))
        throw AmountError(why->toStdString());
    m_product = std::move(product);
}

void CartLine::setQty(double qty) {
    // The whole refusal runs again, not just a test of the number: a new quantity can switch the
    // wholesale price on or off and changes the line's total.
    if (const std::optional<QString> why = refusal(m_product, qty))
        throw AmountError(why->toStdString());
    m_qty = qty;
}

void CartLine::setDiscount(double discount) {
    requireDiscount(discount);
    m_discount = discount;
}

double CartLine::rate() const {
    return number(m_product, "tax_rate", 0);
}

bool CartLine::inclusive() const {
    const Json* t = member(m_product, "tax_type");
    // Any other value, including a missing one, counts as tax on top of the price. toServer()
    // reports "exclusive" when the row has no text here.
    return t != nullptr && t->is_string() && t->get<std::string>() == "inclusive";
}

// Wholesale needs both a positive price and a positive threshold, and then applies to all units,
// not only those above it. With price 10 and wholesale price 8 from 12 units, 11 units cost 10
// each and 12 units cost 8 each.
double CartLine::unitPrice() const {
    const auto wholesalePrice = optionalNumber(m_product, "wholesale_price");
    const auto wholesaleQty = optionalNumber(m_product, "wholesale_qty");
    if (wholesalePrice && *wholesalePrice > 0 && wholesaleQty && *wholesaleQty > 0 &&
        m_qty >= *wholesaleQty)
        return *wholesalePrice;
    return number(m_product, "price", 0);
}

// Takes the tax back out of an inclusive price: 115 at 15 percent gives 115 * 100 / 115 = 100. An
// exclusive or untaxed price is already net.
double CartLine::singleUnitPrice() const {
    const double r = rate();
    if (r > 0 && inclusive())
        return unitPrice() * 100 / (r + 100);
    return unitPrice();
}

// Works from the net price, so both tax types agree: a net 100 at 15 percent carries 15, whether
// the row says 100 exclusive or 115 inclusive.
double CartLine::unitTax() const {
    const double r = rate();
    return r > 0 ? singleUnitPrice() * r / 100 : 0;
}

// An inclusive price is returned as the row states it rather than rebuilt from net plus tax, which
// could differ by a floating-point remainder.
double CartLine::unitTotal() const {
    if (rate() > 0 && !inclusive())
        return unitPrice() + unitTax();
    return unitPrice();
}

double CartLine::appliedDiscount() const {
    if (!(m_discount > 0))
        return 0;
    // A discount set for a larger quantity must not push the line below zero once the
    // quantity drops: that would silently take money off the other lines.
    const double gross = std::max(0.0, unitTotal() * m_qty);
    // With units at 10 and a discount of 50 set for 6 units, a drop to 3 units makes the gross 30
    // and the applied discount 30. m_discount stays 50, so raising the quantity again restores it.
    return std::min(m_discount, gross);
}

// Rounds once, after multiplying. Rounding the unit first would let its error grow with the
// quantity.
double CartLine::lineTotal() const {
    return round2(unitTotal() * m_qty - appliedDiscount());
}

// The unit tax goes in unrounded: 0.333 on each of 3 units gives 1.00, where rounding each unit
// first would give 0.99.
double CartLine::totalTax() const {
    return round2(unitTax() * m_qty);
}

QString CartLine::name() const {
    return requiredText(m_product, "name");
}

QString CartLine::xid() const {
    return requiredText(m_product, "xid");
}

bool CartLine::tracksSerial() const {
    const Json* t = member(m_product, "track_serial");
    // Accepts the number 1 as well as true. The text "1" does not match, because JSON values of
    // different kinds compare unequal.
    return t != nullptr && (*t == Json(1) || *t == Json(true));
}

// Throws when the row has no text xid. Amounts are rounded here, while quantity and tax rate go
// out as they are.
Json CartLine::toServer(const std::optional<QString>& servedByXid) const {
    const Json* taxType = member(m_product, "tax_type");
    Json j = Json::object();
    j["item_id"] = "";
    j["xid"] = utf8(xid());
    j["quantity"] = m_qty;
    j["unit_price"] = round2(unitPrice());
    j["single_unit_price"] = round2(singleUnitPrice());
    j["x_unit_id"] = idText(m_product, "unit_xid");
    j["x_tax_id"] = idText(m_product, "tax");
    j["tax_rate"] = rate();
    j["tax_type"] = taxType != nullptr && taxType->is_string() ? taxType->get<std::string>()
                                                               : std::string("exclusive");
    j["total_tax"] = totalTax();
    j["discount_rate"] = 0;
    // Sends the discount that really came off, not the one entered, so that it agrees with the
    // subtotal below.
    j["total_discount"] = round2(appliedDiscount());
    j["subtotal"] = lineTotal();
    // The keys serials and served_by are left out altogether when there is nothing to say, unlike
    // the ids above, which are sent as empty text.
    if (!m_serials.isEmpty())
        j["serials"] = textArray(m_serials);
    if (servedByXid)
        j["served_by"] = utf8(*servedByXid);
    return j;
}

double linesTax(const QList<CartLine>& lines) {
    double sum = 0;
    // Adds taxes that are already rounded for each line, so the sum matches the total_tax values
    // sent with the lines. The last rounding only clears floating-point residue.
    for (const CartLine& l : lines)
        sum += l.totalTax();
    return round2(sum);
}

// ---- Payment ----

Payment::Payment(QString modeXid, QString name, double amount, QString notes)
    : m_modeXid(std::move(modeXid)),
      m_name(std::move(name)),
      m_amount(amount),
      m_notes(std::move(notes)) {}

// The mode goes out by its xid; the tender's display name stays local.
Json Payment::toServer() const {
    Json j = Json::object();
    j["payment_mode_id"] = utf8(m_modeXid);
    j["amount"] = round2(m_amount);
    j["notes"] = utf8(m_notes);
    return j;
}

// ---- Ticket ----

void Ticket::setDiscount(double discount) {
    requireDiscount(discount);
    m_discount = discount;
}

void Ticket::setPromoDiscount(double promoDiscount) {
    requireDiscount(promoDiscount);
    m_promoDiscount = promoDiscount;
}

// The coupon message and the last promotion signature are not part of Init and start empty. The
// discounts are checked in the body, so a refused ticket never reaches the caller.
Ticket::Ticket(int no, Init init)
    : m_no(no),
      m_lines(std::move(init.lines)),
      m_customer(std::move(init.customer)),
      m_discount(init.discount),
      m_opened(init.opened ? *init.opened : Clock::now()),
      m_table(std::move(init.table)),
      m_servedBy(std::move(init.servedBy)),
      m_sentToKitchen(std::move(init.sentToKitchen)),
      m_coupon(std::move(init.coupon)),
      m_promoDiscount(init.promoDiscount),
      m_promoLines(std::move(init.promoLines)) {
    requireDiscount(m_discount);
    requireDiscount(m_promoDiscount);
}

double Ticket::subtotal() const {
    double sum = 0;
    // Uses the rounded line totals, so the subtotal equals what a reader gets by adding up the
    // lines.
    for (const CartLine& l : m_lines)
        sum += l.lineTotal();
    return round2(sum);
}

// The two discounts are capped together, not one by one: 30 plus a promotion of 25 on a subtotal
// of 40 gives 40. An empty or zero sale has no discount at all.
double Ticket::allDiscount() const {
    const double sub = subtotal();
    if (!(sub > 0))
        return 0;
    double d = m_discount + m_promoDiscount;
    if (!(d > 0))
        d = 0;
    return round2(std::min(d, sub));
}

double Ticket::total() const {
    // Taken from the shown discount so that total + discount always equals the subtotal.
    return round2(std::max(0.0, subtotal() - allDiscount()));
}

// Adds quantities, not lines, and keeps fractions: 2 pieces and 0.5 of a weighed product make 2.5.
double Ticket::count() const {
    double n = 0.0;
    for (const CartLine& l : m_lines)
        n += l.qty();
    return n;
}

// Prefers the table, then the first word of the customer's name, then the sale number. Blank names
// fall through, so the label is never empty.
QString Ticket::label() const {
    if (m_table && !m_table->isEmpty())
        return *m_table;
    if (m_customer) {
        const Json* name = member(*m_customer, "name");
        if (name != nullptr && name->is_string()) {
            const QString first = text(*name).trimmed().section(QLatin1Char(' '), 0, 0);
            if (!first.isEmpty())
                return first;
        }
    }
    return QStringLiteral("Sale %1").arg(m_no);
}

QList<KitchenPending> Ticket::kitchenPending() const {
    // What was sent for a product is used up line by line, so a second line of the same
    // product is still sent once the first one has been covered.
    QMap<QString, double> unused = m_sentToKitchen;
    QList<KitchenPending> out;
    for (const CartLine& l : m_lines) {
        const QString xid = l.xid();
        const double sent = unused.value(xid, 0.0);
        // With 3 sent and two lines of 2, the first line is covered by 2 and the second by the
        // remaining 1, leaving 1 pending. The inner max keeps the upper bound from falling below
        // 0, which std::clamp does not allow.
        const double covered = std::clamp(sent, 0.0, std::max(0.0, l.qty()));
        unused[xid] = sent - covered;
        const double pending = l.qty() - covered;
        // The small margin keeps floating-point leftovers of fractional quantities from being sent
        // as a new order.
        if (pending > 0.0001)
            out.append({l, pending});
    }
    return out;
}

std::optional<Json> Ticket::promotion() const {
    if (m_coupon.isEmpty() && m_promoLines.isEmpty())
        return std::nullopt;
    QStringList parts;
    for (const Json& p : m_promoLines) {
        const Json* name = member(p, "name");
        const QString n = name == nullptr || name->is_null() ? QString() : textForm(*name);
        parts << n + QStringLiteral(" -") + fixed2(number(p, "amount", 0));
    }
    Json j = Json::object();
    // While a coupon message is set, the code is sent as empty text, though the promotion lines
    // are still summarised.
    j["coupon_code"] = m_couponMessage ? std::string() : utf8(m_coupon);
    j["summary"] = utf8(parts.join(QStringLiteral("; ")));
    return j;
}

// Stores the inputs only; prices and totals are worked out again after loading. The coupon message
// and last promotion signature are not written, so a reloaded ticket compares unequal if either
// was set.
Json Ticket::toJson() const {
    Json kitchen = Json::object();
    for (auto it = m_sentToKitchen.cbegin(); it != m_sentToKitchen.cend(); ++it)
        kitchen[utf8(it.key())] = it.value();
    Json promoLines = Json::array();
    for (const Json& p : m_promoLines)
        promoLines.push_back(p);
    Json lines = Json::array();
    for (const CartLine& l : m_lines) {
        Json line = Json::object();
        line["product"] = l.product();
        line["qty"] = l.qty();
        line["discount"] = l.discount();
        line["serials"] = textArray(l.serials());
        lines.push_back(std::move(line));
    }
    Json j = Json::object();
    j["no"] = m_no;
    j["customer"] = optionalMap(m_customer);
    j["discount"] = m_discount;
    j["opened"] = utf8(localIso(m_opened));
    j["table"] = optionalText(m_table);
    j["served_by"] = optionalMap(m_servedBy);
    j["kitchen"] = std::move(kitchen);
    j["coupon"] = utf8(m_coupon);
    j["promo_discount"] = m_promoDiscount;
    j["promo_lines"] = std::move(promoLines);
    j["lines"] = std::move(lines);
    return j;
}

// Most wrong types throw malformed(), while discounts or lines that are not sale amounts raise
// AmountError from the constructors. Callers must be ready for both.
Ticket Ticket::fromJson(const Json& rec) {
    if (!rec.is_object())
        malformed("the record is not an object");
    Init init;
    const int no = saleNumber(rec);
    init.customer = objectOrNothing(rec, "customer");
    init.discount = numberOrZero(rec, "discount", "");
    // The opening time is the lenient exception: text that does not parse leaves init.opened
    // empty, and the constructor then uses the current time.
    if (!absentOrNull(rec, "opened")) {
        const QDateTime t = parseIsoDateTime(textForm(rec.at("opened")));
        if (t.isValid())
            init.opened = t;
    }
    init.table = textOrNothing(rec, "table");
    init.servedBy = objectOrNothing(rec, "served_by");
    if (!absentOrNull(rec, "kitchen")) {
        const Json& k = rec.at("kitchen");
        if (!k.is_object())
            malformed("kitchen is not an object");
        for (auto it = k.begin(); it != k.end(); ++it) {
            // A null quantity inside the map is an error, although a null or missing map just
            // means that nothing was sent.
            if (!it.value().is_number())
                malformed("a kitchen quantity is not a number");
            init.sentToKitchen.insert(QString::fromStdString(it.key()), it.value().get<double>());
        }
    }
    init.coupon = textOrNothing(rec, "coupon").value_or(QString());
    init.promoDiscount = numberOrZero(rec, "promo_discount", "");
    for (const Json& p : arrayOrEmpty(rec, "promo_lines", "")) {
        if (!p.is_object())
            malformed("a promotion line is not an object");
        init.promoLines.append(p);
    }
    for (const Json& l : arrayOrEmpty(rec, "lines", ""))
        init.lines.append(lineFromJson(l));
    return Ticket(no, std::move(init));
}
