#pragma once
// The two maps that describe a finished sale: the sale record the server receives and the
// receipt record every receipt output reads, plus the other receipt builders (rebuilt from a
// stored sale, shown again, test print). Keys keep the order they are written in, and a
// value written as the integer 0 stays an integer in the JSON text.

#include "core/cart.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the records take from the signed-in session. fromSession() reads Session::I();
// tests and callers without a session fill it by hand.
struct ShopFacts {
    QString shopName{};
    QString phone{};  // the shop's phone on receipts, "" when the account has none
    QString cashier{};
    std::optional<QString> walkInXid{};  // the account's walk-in customer
    bool online = true;
    Json paymentModes = Json::array();  // [{xid, name, mode_type}], to name rebuilt payments

    static ShopFacts fromSession();
};

// The shop's phone from the bootstrap data: the branch's, else the company's, else "".
QString shopPhone(const Json& boot);

// A sale as the payment sheet holds it when the cashier completes it.
struct SaleInput {
    QList<CartLine> lines{};
    double total = 0;     // the amount to pay (Ticket::total)
    double tax = 0;       // linesTax of the lines
    double discount = 0;  // Ticket::allDiscount
    std::optional<Json> customer{};
    std::optional<Json> servedBy{};  // staff record {xid, name}
    std::optional<QString> table{};
    std::optional<Json> promotion{};  // Ticket::promotion
    QList<Json> promoLines{};

    // What the till hands the payment sheet for its active sale.
    static SaleInput fromTicket(const Ticket& ticket);
};

// The tenders taken, each rounded to cents as it is taken and then cut to the total in the
// order taken, so the applied amounts never add up to more than the total. Throws AmountError
// when the total or a tender is not a sale amount.
struct Settlement {
    QList<Payment> applied{};  // each cut to what was unpaid at its turn; zero ones left out
    double paid = 0;           // the tenders in cents, added and rounded to cents
    double change = 0;         // paid beyond the total, rounded to cents; else 0
    double due = 0;            // left unpaid when above 0.009 (on credit); else 0
};
Settlement settle(const QList<Payment>& tenders, double total);

// A new random version-4 UUID in its 36-character lower-case form.
QString newOfflineId();
// The first 8 hexadecimal digits of the offline id in capitals.
QString saleReference(const QString& offlineId);

// "2024-05-01T12:03:22.123Z": the moment in UTC to the millisecond.
QString utcIso(const QDateTime& moment);
// "1 May 2024, 14:03": the moment in local time, English month names.
QString receiptDate(const QDateTime& moment);

// The one finished sale both records are built from; moment is read from the clock once.
struct FinishedSale {
    SaleInput sale{};
    Settlement settlement{};
    QString offlineId{};
    QDateTime moment{};
};

// Both throw AmountError when an amount of the sale (a line, a total, a tender, the change or
// the amount owed) is not a sale amount: nothing infinite or beyond kAmountLimit is recorded.
Json saleRecord(const FinishedSale& sale, const ShopFacts& shop);
Json receiptRecord(const FinishedSale& sale, const ShopFacts& shop);

// A receipt rebuilt from a stored sale record (an outbox row without a readable receipt).
// createdAt is the row's local ISO time, rowTotal its total; productName looks a product's
// name up by xid.
using ProductNameLookup = std::function<std::optional<QString>(const QString& xid)>;
Json rebuiltReceipt(const Json& saleRecord, const QString& createdAt,
                    std::optional<double> rowTotal, const ProductNameLookup& productName,
                    const ShopFacts& shop);

// A stored or rebuilt receipt shown again, or the sheet's own copy once the server answered:
// the invoice number when known, and the sale no longer counts as saved offline.
void markUploaded(Json& receipt, const std::optional<QString>& invoice);

// The settings screen's one-line test receipt.
Json testPrintReceipt(const QString& shopName, const QString& cashier);
