/*
 * Turns a finished sale into two JSON maps: the sale record for the server and the receipt record
 * for printing and sharing. A ticket becomes a SaleInput, settle() cuts the tenders to its total,
 * and both builders then read the same FinishedSale and ShopFacts, so the id, moment and payments
 * agree between them. Both check the sale's amounts first and throw before building anything.
 * Receipts rebuilt from a stored sale take the opposite approach: a missing or unusable value gets
 * a fallback instead of an exception.
 */
#include "core/receipts/records.h"

#include "core/json_members.h"
#include "core/money.h"
#include "core/session/session.h"

#include <QLocale>
#include <QUuid>

#include <algorithm>

namespace {

std::string utf8(const QString& s) {
    return s.toStdString();
}

using json_members::member;
using json_members::textMember;

// Overload for the sale's optional customer and servedBy maps: no map gives the same empty result
// as a map without the text, so callers need a single fallback.
std::optional<QString> textMember(const std::optional<Json>& map, const char* key) {
    return map ? textMember(*map, key) : std::nullopt;
}

// A number of a stored record; one that could never have entered a sale reads as 0, like a
// missing one, so nothing rebuilt from it is infinite.
double numberMember(const Json& map, const char* key) {
    const Json* v = member(map, key);
    const double n = v != nullptr && v->is_number() ? v->get<double>() : 0.0;
    return isSaleAmount(n) ? n : 0.0;
}

// The text in what begins the exception's message, so it has to read as the start of a sentence.
void requireSaleAmount(double amount, const char* what) {
    if (!isSaleAmount(amount))
        throw AmountError(std::string(what) + " is not a valid amount.");
}

// Every amount a finished sale records, so that neither record holds one that is infinite
// (JSON null) or beyond kAmountLimit.
void requireSaleAmounts(const FinishedSale& f) {
    requireSaleAmount(f.sale.total, "The sale's total");
    requireSaleAmount(f.sale.tax, "The sale's tax");
    requireSaleAmount(f.sale.discount, "The sale's discount");
    for (const CartLine& l : f.sale.lines) {
        // Product and quantity are checked before lineTotal() is, so a refused line reports
        // CartLine's own reason rather than the general message about its total.
        if (const std::optional<QString> why = CartLine::refusal(l.product(), l.qty()))
            throw AmountError(why->toStdString());
        requireSaleAmount(l.lineTotal(), "A line's total");
    }
    for (const Payment& p : f.settlement.applied)
        requireSaleAmount(p.amount(), "A payment");
    requireSaleAmount(f.settlement.change, "The change");
    requireSaleAmount(f.settlement.due, "The amount owed");
}

bool hasTable(const SaleInput& s) {
    return s.table && !s.table->isEmpty();
}

// The price is the unit total and the total covers the whole quantity. The serials key is written
// just for lines that have serials, so its absence means none were recorded.
Json receiptLine(const CartLine& line) {
    Json j = Json::object();
    j["name"] = utf8(line.name());
    j["qty"] = line.qty();
    j["price"] = line.unitTotal();
    j["total"] = line.lineTotal();
    if (!line.serials().isEmpty()) {
        Json serials = Json::array();
        for (const QString& s : line.serials())
            serials.push_back(utf8(s));
        j["serials"] = std::move(serials);
    }
    return j;
}

// Joins the parts with a middle dot, for example "Till: Ann · T4 · Ref 3F2A9C1E"; without a table
// the middle part disappears together with its dot.
QString notes(const FinishedSale& f, const ShopFacts& shop) {
    const QString dot = QStringLiteral(" · ");
    QString n = QStringLiteral("Till: ") + shop.cashier;
    if (hasTable(f.sale))
        n += dot + *f.sale.table;
    return n + dot + QStringLiteral("Ref ") + saleReference(f.offlineId);
}

// The customer's xid wins, then the account's walk-in customer; when neither is known user_id is
// written as null, so the key is present in every record.
Json details(const FinishedSale& f, const ShopFacts& shop) {
    std::optional<QString> userId = textMember(f.sale.customer, "xid");
    if (!userId)
        userId = shop.walkInXid;
    Json d = Json::object();
    d["user_id"] = userId ? Json(utf8(*userId)) : Json(nullptr);
    d["tax_id"] = nullptr;
    d["tax_rate"] = 0;
    d["tax_amount"] = 0;
    d["discount"] = round2(f.sale.discount);
    d["shipping"] = 0;
    d["subtotal"] = f.sale.total;
    d["notes"] = utf8(notes(f, shop));
    if (f.sale.promotion)
        d["promotion"] = *f.sale.promotion;
    return d;
}

// A rebuilt line's unit price with tax, priced the way the till priced it.
double grossUnitPrice(const Json& item) {
    Json row = Json::object();
    row["price"] = numberMember(item, "unit_price");
    row["tax_rate"] = numberMember(item, "tax_rate");
    if (const Json* type = member(item, "tax_type"))
        row["tax_type"] = *type;
    // A rate that takes the price beyond a sale amount leaves the price as it was stored.
    if (CartLine::refusal(row, 1))
        return row["price"].get<double>();
    return CartLine(row, 1).unitTotal();
}

// Returns a reference so that callers can loop without copying the list. It points into map, which
// must outlive the loop, or to the static empty array when the member is missing or not an array.
const Json& listMember(const Json& map, const char* key) {
    static const Json empty = Json::array();
    const Json* v = member(map, key);
    return v != nullptr && v->is_array() ? *v : empty;
}

// The ids are compared as JSON values, so the number 7 does not match the text "7". An unknown
// mode, or one without a name, is shown as "Payment".
QString modeName(const Json& modes, const Json* modeXid) {
    if (modes.is_array() && modeXid != nullptr) {
        for (const Json& m : modes) {
            const Json* xid = member(m, "xid");
            if (xid != nullptr && *xid == *modeXid) {
                if (auto name = textMember(m, "name"))
                    return *name;
            }
        }
    }
    return QStringLiteral("Payment");
}

}  // namespace

// Copies the values at the moment of the call; a record built later from the same ShopFacts still
// shows the online state and cashier of that moment.
ShopFacts ShopFacts::fromSession() {
    const Session& s = Session::I();
    ShopFacts f;
    f.shopName = s.shopName();
    f.phone = shopPhone(s.boot());
    f.cashier = s.cashier();
    f.walkInXid = textMember(s.walkIn(), "xid");
    f.online = s.online();
    f.paymentModes = s.paymentModes();
    return f;
}

// Nothing is checked here: amounts out of range are caught by settle() and by the two record
// builders.
SaleInput SaleInput::fromTicket(const Ticket& t) {
    SaleInput s;
    s.lines = t.lines();
    s.total = t.total();
    s.tax = linesTax(t.lines());
    s.discount = t.allDiscount();
    s.customer = t.customer();
    s.servedBy = t.servedBy();
    s.table = t.table();
    s.promotion = t.promotion();
    s.promoLines = t.promoLines();
    return s;
}

QString shopPhone(const Json& boot) {
    for (const char* owner : {"warehouse", "company"}) {
        const Json* map = member(boot, owner);
        if (map == nullptr)
            continue;
        const auto phone = textMember(*map, "phone");
        // Trimming serves only to detect a blank number, so a branch phone of spaces falls through
        // to the company's; the number itself is returned as stored.
        if (phone && !phone->trimmed().isEmpty())
            return *phone;
    }
    return QString();
}

// With a total of 22.50 and tenders of 20 and 5, paid is 25, change is 2.50 and due is 0; the
// applied payments are 20 and 2.50. The order of the tenders matters, since earlier ones are used
// up first.
Settlement settle(const QList<Payment>& tenders, double total) {
    requireSaleAmount(total, "The sale's total");
    // Each tender counts in whole cents from the moment it is taken: the cut below is then made
    // on the cents that are recorded, so the recorded payments never add up to more than the
    // total (10.555 cut from 20 would otherwise leave 9.45 and record 10.56 + 9.45).
    QList<double> taken;
    double sum = 0;
    for (const Payment& p : tenders) {
        requireSaleAmount(p.amount(), "A payment");
        taken.append(round2(p.amount()));
        sum += taken.back();
    }
    Settlement s;
    s.paid = round2(sum);
    const double left = round2(total - s.paid);
    // The difference is already in whole cents, so 0.009 separates zero from one cent and also
    // turns an overpayment's negative difference into 0.
    s.due = left > 0.009 ? left : 0.0;
    s.change = s.paid > total ? round2(s.paid - total) : 0.0;
    // Starts from the total in cents and is rounded again after each subtraction, so binary
    // remainders cannot build up into a tiny extra payment.
    double remaining = round2(total);
    for (qsizetype i = 0; i < tenders.size(); ++i) {
        const double applied = std::min(taken[i], remaining);
        // Once the total is covered, applied is 0 and the tender is left out; its money appears
        // only in paid and change.
        if (applied > 0)
            s.applied.append(Payment(tenders[i].modeXid(), tenders[i].name(), applied, QString()));
        remaining = round2(remaining - applied);
    }
    return s;
}

QString newOfflineId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Dashes go first, so the eight characters are digits whatever the id's grouping:
// "3f2a9c1e-7b04-..." gives "3F2A9C1E".
QString saleReference(const QString& offlineId) {
    QString s = offlineId;
    s.remove(QLatin1Char('-'));
    return s.left(8).toUpper();
}

// The format carries no zone, so the Z is added by hand and is true only because toUTC() comes
// first.
QString utcIso(const QDateTime& moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// The fixed English locale keeps month names independent of the device's language.
QString receiptDate(const QDateTime& moment) {
    return QLocale(QLocale::English)
        .toString(moment.toLocalTime(), QStringLiteral("d MMM yyyy, HH:mm"));
}

// The payments are the applied amounts, not the cash handed over, so change does not appear here.
// The serving staff member's xid is passed to each line.
Json saleRecord(const FinishedSale& f, const ShopFacts& shop) {
    requireSaleAmounts(f);
    const std::optional<QString> servedBy = textMember(f.sale.servedBy, "xid");
    Json items = Json::array();
    for (const CartLine& l : f.sale.lines)
        items.push_back(l.toServer(servedBy));
    Json payments = Json::array();
    for (const Payment& p : f.settlement.applied)
        payments.push_back(p.toServer());
    Json r = Json::object();
    r["offline_uid"] = utf8(f.offlineId);
    r["offline_created_at"] = utf8(utcIso(f.moment));
    r["details"] = details(f, shop);
    r["product_items"] = std::move(items);
    r["all_payments"] = std::move(payments);
    return r;
}

// Optional parts such as table, served_by and promotions are left out when the sale has none,
// while customer and customer_phone are written as empty text.
Json receiptRecord(const FinishedSale& f, const ShopFacts& shop) {
    requireSaleAmounts(f);
    Json lines = Json::array();
    for (const CartLine& l : f.sale.lines)
        lines.push_back(receiptLine(l));
    Json payments = Json::array();
    for (const Payment& p : f.settlement.applied)
        payments.push_back({{"name", utf8(p.name())}, {"amount", p.amount()}});
    Json r = Json::object();
    r["shop"] = utf8(shop.shopName);
    r["phone"] = utf8(shop.phone);
    r["date"] = utf8(receiptDate(f.moment));
    r["lines"] = std::move(lines);
    if (hasTable(f.sale))
        r["table"] = utf8(*f.sale.table);
    // Depends on the staff record being there, not on its name: a record without a name still
    // writes served_by, as empty text.
    if (f.sale.servedBy)
        r["served_by"] = utf8(textMember(f.sale.servedBy, "name").value_or(QString()));
    r["tax"] = f.sale.tax;
    r["discount"] = round2(f.sale.discount);
    if (!f.sale.promoLines.isEmpty()) {
        Json promotions = Json::array();
        for (const Json& p : f.sale.promoLines)
            promotions.push_back(p);
        r["promotions"] = std::move(promotions);
    }
    r["total"] = f.sale.total;
    r["payments"] = std::move(payments);
    r["change"] = f.settlement.change;
    // Json(0) keeps a settled sale's due an integer, written as 0 rather than 0.0.
    r["due"] = f.settlement.due > 0.009 ? Json(f.settlement.due) : Json(0);
    r["customer"] = utf8(textMember(f.sale.customer, "name").value_or(QString()));
    r["customer_phone"] = utf8(textMember(f.sale.customer, "phone").value_or(QString()));
    r["cashier"] = utf8(shop.cashier);
    r["offline"] = !shop.online;
    r["ref"] = utf8(saleReference(f.offlineId));
    return r;
}

Json rebuiltReceipt(const Json& saleRecord, const QString& createdAt,
                    std::optional<double> rowTotal, const ProductNameLookup& productName,
                    const ShopFacts& shop) {
    Json lines = Json::array();
    double tax = 0;
    for (const Json& item : listMember(saleRecord, "product_items")) {
        const auto xid = textMember(item, "xid");
        // Calling an empty std::function would throw, so the lookup is tested first; without a
        // lookup, an xid or a result the line is called "Item".
        std::optional<QString> name = xid && productName ? productName(*xid) : std::nullopt;
        Json line = Json::object();
        line["name"] = utf8(name.value_or(QStringLiteral("Item")));
        line["qty"] = numberMember(item, "quantity");
        line["price"] = grossUnitPrice(item);
        // The stored subtotal is used as it is and not worked out again from quantity and price.
        line["total"] = numberMember(item, "subtotal");
        lines.push_back(std::move(line));
        tax += numberMember(item, "total_tax");
    }
    Json payments = Json::array();
    double paidSum = 0;
    for (const Json& p : listMember(saleRecord, "all_payments")) {
        const double amount = numberMember(p, "amount");
        paidSum += amount;
        payments.push_back(
            {{"name", utf8(modeName(shop.paymentModes, member(p, "payment_mode_id")))},
             {"amount", amount}});
    }
    // A missing or unusable row total counts as 0, which also makes due 0 below.
    const double total = rowTotal && isSaleAmount(*rowTotal) ? *rowTotal : 0.0;
    const double paid = round2(paidSum);
    const QDateTime created = parseIsoDateTime(createdAt);
    const Json* d = member(saleRecord, "details");

    Json r = Json::object();
    r["shop"] = utf8(shop.shopName);
    r["phone"] = utf8(shop.phone);
    // A time that cannot be parsed is printed as the stored text, so the receipt still carries a
    // date.
    r["date"] = utf8(created.isValid() ? receiptDate(created) : createdAt);
    r["lines"] = std::move(lines);
    r["tax"] = round2(tax);
    r["discount"] = d != nullptr ? numberMember(*d, "discount") : 0.0;
    r["total"] = total;
    r["payments"] = std::move(payments);
    // Stored payments were already cut to the total, so no change can be worked out from them.
    r["change"] = 0;
    // What the payments leave open: a total of 30 with 20 paid gives 10.
    r["due"] = paid >= total ? Json(0) : Json(round2(total - paid));
    r["customer"] = "";
    r["customer_phone"] = "";
    r["cashier"] = utf8(shop.cashier);
    return r;
}

// Changes the receipt in place. Without an invoice number, one already in the receipt stays.
void markUploaded(Json& receipt, const std::optional<QString>& invoice) {
    if (invoice)
        receipt["invoice"] = utf8(*invoice);
    receipt["offline"] = false;
}

Json testPrintReceipt(const QString& shopName, const QString& cashier) {
    Json line = Json::object();
    line["name"] = "Test item";
    line["qty"] = 1;
    line["price"] = 1.0;
    line["total"] = 1.0;
    Json r = Json::object();
    r["shop"] = utf8(shopName);
    r["date"] = "Test print";
    // Json::array makes the one-element list explicit; plain braces around a single value may be
    // read as a copy of that value.
    r["lines"] = Json::array({line});
    r["total"] = 1.0;
    r["payments"] = Json::array();
    r["cashier"] = utf8(cashier);
    return r;
}
