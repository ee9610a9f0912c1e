// The stored open sale read back (Ticket::fromJson), the sale and receipt records built from
// it, and the receipt printer's bytes, on any JSON: a malformed record is refused with the
// documented std::runtime_error, anything else (a JSON type error, a crash, undefined
// behaviour) is a finding. A ticket read back and written again reads back the same.
#include "core/cart.h"
#include "core/net/json_reader.h"
#include "core/receipts/printer.h"
#include "core/receipts/records.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

using Json = nlohmann::ordered_json;

ShopFacts shop() {
    ShopFacts facts;
    facts.shopName = QStringLiteral("Kofi Stores");
    facts.phone = QStringLiteral("0244 000 000");
    facts.cashier = QStringLiteral("Ama");
    facts.paymentModes = Json::array({Json::object({{"xid", "cash"}, {"name", "Cash"}})});
    return facts;
}

void printBoth(const Json& receipt, const Json& branding) {
    for (bool wide : {false, true})
        (void)ReceiptPrinter::receiptBytes(receipt, branding, QStringLiteral("GHS"), wide,
                                           std::nullopt, true);
}

void sell(const Ticket& ticket) {
    const SaleInput input = SaleInput::fromTicket(ticket);
    const QList<Payment> tenders{
        Payment(QStringLiteral("cash"), QStringLiteral("Cash"), input.total, QString())};
    const FinishedSale sale{input, settle(tenders, input.total),
                            QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
                            QDateTime(QDate(2026, 12, 16), QTime(9, 30))};
    const Json record = saleRecord(sale, shop());
    const Json receipt = receiptRecord(sale, shop());
    printBoth(receipt, Json::object());
    const ProductNameLookup names = [](const QString&) { return std::optional<QString>(); };
    printBoth(rebuiltReceipt(record, QStringLiteral("2026-12-16T09:30:00.000"), input.total, names,
                             shop()),
              Json::object());
}

void readTicket(const Json& record) {
    Ticket ticket = Ticket::fromJson(record);
    (void)ticket.label();
    (void)ticket.kitchenPending();
    (void)ticket.promotion();
    (void)ticket.count();
    const Json written = ticket.toJson();
    if (Ticket::fromJson(written).toJson() != written) {
        std::fprintf(stderr, "A ticket read back from its own record differs\n");
        std::abort();
    }
    sell(ticket);
}

template <typename F>
void refusedOrDone(F f) {
    try {
        f();
    } catch (const std::runtime_error&) {
        // The documented refusal of a malformed record.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Read as the till reads what it stored.
    const jsonread::Result read =
        jsonread::read(reinterpret_cast<const char*>(data), size, jsonread::kStoredLimits);
    if (read.status != jsonread::Status::Ok)
        return 0;
    const Json& j = read.value;
    refusedOrDone([&j] { readTicket(j); });
    refusedOrDone([&j] { printBoth(j, j); });
    refusedOrDone([&j] {
        const ProductNameLookup names = [](const QString& xid) {
            return std::optional<QString>(QStringLiteral("Product ") + xid);
        };
        printBoth(rebuiltReceipt(j, QStringLiteral("2026-12-16T09:30:00.000"), 12.5, names, shop()),
                  Json::object());
    });
    return 0;
}
