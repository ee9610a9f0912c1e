// Saves pictures of the payment sheet and of the receipt dialog after a sale for the
// documentation:
//     screenshot_checkout <pay-sheet.png> <receipt-dialog.png> [width height]
// The sheet is opened on a sample sale over a seeded session in a temporary folder, paid as a
// cashier would (part by mobile money, the rest in cash with change) and completed.
#include "core/cart.h"
#include "core/receipts/records.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "screens/checkout/pay_sheet.h"
#include "screens/checkout/receipt_dialog.h"
#include "support/shots/shots.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <corvane/json.h>

namespace {

using Json = nlohmann::ordered_json;

void seed() {
    const Json boot = Json::parse(R"({
        "company": {"name": "Kofi Ltd", "phone": "0200000000", "country": "GH", "dial": "233",
                    "currency": {"symbol": "GH₵", "code": "GHS"}},
        "warehouse": {"xid": "w1", "name": "Kofi Stores", "phone": "0302000000"},
        "payment_modes": [{"xid": "pm-cash", "name": "Cash", "mode_type": "cash"},
                          {"xid": "pm-momo", "name": "Mobile money", "mode_type": "momo"},
                          {"xid": "pm-card", "name": "Card", "mode_type": "card"}],
        "walk_in_customer": {"xid": "walk-1", "name": "Walk-in"}})");
    LocalDb::setJson(QStringLiteral("boot"), boot);
    LocalDb::setJson(QStringLiteral("user"), Json::object({{"xid", "u1"}, {"name", "Kofi"}}));
}

Json product(const char* xid, const char* name, double price) {
    return Json::object({{"xid", xid},
                         {"name", name},
                         {"product_type", "single"},
                         {"unit_xid", "u1"},
                         {"price", price},
                         {"stock", 20}});
}

SaleInput sampleSale() {
    TicketInit init;
    init.lines = {CartLine(product("p1", "Bread loaf", 12.5), 2),
                  CartLine(product("p2", "Tea bags 50", 22.75), 1),
                  CartLine(product("p3", "Sugar 1kg", 14.5), 1)};
    init.customer = Json::parse(R"({"xid": "c1", "name": "Ama Mensah", "phone": "0244123456"})");
    return SaleInput::fromTicket(Ticket(1, std::move(init)));
}

template <typename T>
T* shown(QWidget* window, const char* name) {
    for (T* w : window->findChildren<T*>(QString::fromLatin1(name))) {
        if (w->isVisibleTo(window))
            return w;
    }
    return nullptr;
}

QCoro::Task<bool> shoot(shots::Args args) {
    seed();
    co_await Session::I().load();
    // No server here: the receipt shows at once with the sale reference.
    Session::Timings timings;
    timings.invoiceWaitMs = 0;
    Session::I().setTimings(timings);

    QWidget window;
    window.resize(args.size);
    window.show();
    PaySheet::pay(&window, sampleSale(), [] {});
    co_await shots::pause(300);

    // 20.00 by mobile money typed in, then cash selected: its quick cash chips show.
    auto* momo = shown<QPushButton>(&window, "mode1");
    auto* amount = shown<QLineEdit>(&window, "amount");
    if (!momo || !amount)
        co_return false;
    QTest::mouseClick(momo, Qt::LeftButton);
    amount->setText(QStringLiteral("20"));
    QTest::mouseClick(shown<QPushButton>(&window, "add"), Qt::LeftButton);
    QTest::mouseClick(shown<QPushButton>(&window, "mode0"), Qt::LeftButton);
    co_await shots::pause(300);
    const bool sheetSaved = shots::save(&window, args.picture(0));

    // 50.00 handed over in cash completes it with change.
    amount->setText(QStringLiteral("50"));
    QTest::mouseClick(shown<QPushButton>(&window, "add"), Qt::LeftButton);
    QTest::mouseClick(shown<QPushButton>(&window, "complete"), Qt::LeftButton);
    co_await shots::pause(800);
    const bool receiptSaved =
        window.findChild<ReceiptDialog*>() && shots::save(&window, args.picture(1));
    const bool saved = sheetSaved && receiptSaved;
    co_return saved;
}

}  // namespace

int main(int argc, char** argv) {
    return shots::run(argc, argv, shots::Layout(2).sized(QSize(1000, 720)), shoot);
}
