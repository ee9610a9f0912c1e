#pragma once
// The cart model: one open sale (Ticket), its lines (CartLine) and the tenders of a sale
// (Payment). Plain data with computed prices; no database, server or widget is touched.
// CartLine is the only place where a line is priced.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <corvane/json.h>
#include <optional>

using Json = nlohmann::ordered_json;

class CartLine {
public:
    // product: the local product row the line was made from; its prices are read on every call.
    // Throws AmountError (with refusal()'s sentence) when the row and quantity cannot make a
    // line, or the discount is not a sale amount.
    CartLine(Json product, double qty, double discount = 0, QStringList serials = {});

    // Why product cannot be sold at qty, or nothing when it can: its price, wholesale price and
    // tax rate, the quantity, one unit with tax and the whole line must all be sale amounts
    // (isSaleAmount), so that no total of a sale is ever infinite or beyond kAmountLimit.
    static std::optional<QString> refusal(const Json& product, double qty);

    const Json& product() const { return m_product; }
    // These three throw AmountError, and change nothing, where the constructor would refuse.
    void setProduct(Json product);
    double qty() const { return m_qty; }
    void setQty(double qty);
    // Money off this line (not a rate).
    double discount() const { return m_discount; }
    void setDiscount(double discount);
    const QStringList& serials() const { return m_serials; }
    void setSerials(QStringList serials) { m_serials = std::move(serials); }

    double rate() const;             // tax rate in percent, 0 when the row has none
    bool inclusive() const;          // the row's price already includes the tax
    double unitPrice() const;        // price of one unit as the row states it, wholesale applied
    double singleUnitPrice() const;  // one unit without tax
    double unitTax() const;          // tax on one unit
    double unitTotal() const;        // one unit with tax: what the customer sees
    // The discount that actually comes off: the line discount kept between 0 and the
    // line's gross value, so a line never costs less than nothing.
    double appliedDiscount() const;
    double lineTotal() const;  // unitTotal * qty - appliedDiscount, rounded to cents
    double totalTax() const;   // unitTax * qty, rounded to cents; discounts leave it alone
    QString name() const;      // throws std::runtime_error when the row's name is not text
    QString xid() const;       // throws std::runtime_error when the row's xid is not text
    bool tracksSerial() const;

    // The line's entry in a sale record's product_items.
    Json toServer(const std::optional<QString>& servedByXid = std::nullopt) const;

    bool operator==(const CartLine&) const = default;

private:
    struct Unchecked {};
    CartLine(Json product, double qty, double discount, QStringList serials, Unchecked);

    Json m_product;
    double m_qty = 0;
    double m_discount = 0;
    QStringList m_serials;
};

// ISO-8601 date and time (a space may stand for the T; a zone, when given, is honoured) as
// local time; invalid when the text does not parse.
QDateTime parseIsoDateTime(const QString& text);

// The tax of a sale: the lines' taxes added and rounded to cents.
double linesTax(const QList<CartLine>& lines);

class Payment {
public:
    Payment(QString modeXid, QString name, double amount, QString notes);

    const QString& modeXid() const { return m_modeXid; }
    const QString& name() const { return m_name; }
    double amount() const { return m_amount; }
    const QString& notes() const { return m_notes; }

    // The tender's entry in a sale record's all_payments.
    Json toServer() const;

    bool operator==(const Payment&) const = default;

private:
    QString m_modeXid;
    QString m_name;
    double m_amount = 0;
    QString m_notes;
};

// A line with the quantity still to send to the kitchen.
struct KitchenPending {
    CartLine line;
    double qty = 0;
};

// Everything but the sale number is optional: Ticket t(7, {.discount = 5}).
struct TicketInit {
    QList<CartLine> lines{};
    std::optional<Json> customer{};
    double discount = 0;
    std::optional<QDateTime> opened{};  // now when not given
    std::optional<QString> table{};
    std::optional<Json> servedBy{};
    QMap<QString, double> sentToKitchen{};
    QString coupon{};
    double promoDiscount = 0;
    QList<Json> promoLines{};
};

class Ticket {
public:
    using Init = TicketInit;

    // Throws AmountError when the discount or the promotion discount is not a sale amount.
    explicit Ticket(int no, Init init = {});

    int no() const { return m_no; }
    void setNo(int no) { m_no = no; }
    const QList<CartLine>& lines() const { return m_lines; }
    QList<CartLine>& lines() { return m_lines; }
    const std::optional<Json>& customer() const { return m_customer; }
    void setCustomer(std::optional<Json> customer) { m_customer = std::move(customer); }
    double discount() const { return m_discount; }
    // Throws AmountError, changing nothing, when discount is not a sale amount.
    void setDiscount(double discount);
    const QDateTime& opened() const { return m_opened; }
    void setOpened(QDateTime opened) { m_opened = std::move(opened); }
    const std::optional<QString>& table() const { return m_table; }
    void setTable(std::optional<QString> table) { m_table = std::move(table); }
    const std::optional<Json>& servedBy() const { return m_servedBy; }
    void setServedBy(std::optional<Json> servedBy) { m_servedBy = std::move(servedBy); }
    const QMap<QString, double>& sentToKitchen() const { return m_sentToKitchen; }
    QMap<QString, double>& sentToKitchen() { return m_sentToKitchen; }
    const QString& coupon() const { return m_coupon; }
    void setCoupon(QString coupon) { m_coupon = std::move(coupon); }
    double promoDiscount() const { return m_promoDiscount; }
    // Throws AmountError, changing nothing, when promoDiscount is not a sale amount.
    void setPromoDiscount(double promoDiscount);
    const QList<Json>& promoLines() const { return m_promoLines; }
    QList<Json>& promoLines() { return m_promoLines; }
    const std::optional<QString>& couponMessage() const { return m_couponMessage; }
    void setCouponMessage(std::optional<QString> message) { m_couponMessage = std::move(message); }
    const QString& lastPromoSig() const { return m_lastPromoSig; }
    void setLastPromoSig(QString sig) { m_lastPromoSig = std::move(sig); }

    double subtotal() const;     // line totals added, rounded to cents
    double allDiscount() const;  // discount + promotion discount, kept within [0, subtotal]
    double total() const;        // subtotal - allDiscount, never below 0: the amount to pay
    double count() const;        // the line quantities added
    QString label() const;
    QList<KitchenPending> kitchenPending() const;
    std::optional<Json> promotion() const;  // {coupon_code, summary} for the sale record

    Json toJson() const;
    // Reads a stored ticket record; throws std::runtime_error on a malformed one.
    static Ticket fromJson(const Json& record);

    bool operator==(const Ticket&) const = default;

private:
    int m_no = 0;
    QList<CartLine> m_lines;
    std::optional<Json> m_customer;
    double m_discount = 0;
    QDateTime m_opened;
    std::optional<QString> m_table;
    std::optional<Json> m_servedBy;
    QMap<QString, double> m_sentToKitchen;
    QString m_coupon;
    double m_promoDiscount = 0;
    QList<Json> m_promoLines;
    std::optional<QString> m_couponMessage;
    QString m_lastPromoSig;
};
