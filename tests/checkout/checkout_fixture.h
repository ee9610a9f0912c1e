/*
 * The helpers here build JSON and a sale, start a payment sheet or dialog as a coroutine, and keep
 * its outcome where a test can poll it. A Till comes first, since it loads the session and shows
 * the window passed as owner. A drive coroutine then opens the sheet over that window, clicks go
 * in by object name, and the outcome lands in the run struct or flag the caller passed by pointer.
 * Those targets must outlive the coroutine, which writes to them after it resumes.
 */
#pragma once
// A signed-in till for the checkout tests and benchmarks: the session on the fake server,
// the share sheet, URL launcher and PDF rasteriser as fake channels, a window to open the
// sheets and dialogs over, and a sample sale.

#include "core/cart.h"
#include "core/receipts/records.h"
#include "receipts_common/loopback.h"
#include "screens/checkout/pay_sheet.h"
#include "screens/checkout/receipt_dialog.h"
#include "screens/checkout/request_payment.h"
#include "support/fake_channel.h"
#include "support/sync_fixture.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <memory>

namespace checkout_test {

using support::apiPath;
using support::HttpReply;
using support::Json;

inline Json product(const char* xid, const char* name, double price, const char* type = "single") {
    Json p = Json::object();
    p["xid"] = xid;
    p["name"] = name;
    p["product_type"] = type;
    p["unit_xid"] = "u1";
    p["price"] = price;
    p["stock"] = 10;
    return p;
}

inline Json shopBoot(const char* country = "GH") {
    Json boot = support::bootstrapFor("w1");
    boot["company"] = Json::parse(R"({"name": "Kofi Ltd", "phone": "0200000000",
        "currency": {"symbol": "GH₵", "code": "GHS"}, "dial": "233"})");
    // Set after the company is assigned, because that assignment replaces the whole object and
    // would drop an earlier country.
    boot["company"]["country"] = country;
    boot["warehouse"] = Json::parse(R"({"xid": "w1", "name": "Kofi Stores",
        "phone": "0302000000"})");
    boot["payment_modes"] = Json::parse(R"([
        {"xid": "pm-cash", "name": "Cash", "mode_type": "cash"},
        {"xid": "pm-momo", "name": "Mobile money", "mode_type": "momo"}])");
    boot["walk_in_customer"] = Json::parse(R"({"xid": "walk-1", "name": "Walk-in"})");
    return boot;
}

inline Json customer() {
    return Json::parse(R"({"xid": "c1", "name": "Ama", "phone": "0244123456"})");
}

// The server's answer to a new payment link.
inline Json linkReply(const std::string& code, Json modeXid = "pm-link") {
    Json link = Json::object({{"code", code}, {"url", "https://pay.example/" + code}});
    // The mode's xid is a Json, not a string, so a reply can also carry null there.
    return Json::object(
        {{"link", link}, {"payment_mode_xid", modeXid}, {"payment_mode_name", "MoMo link"}});
}

// Bread 2 x 12.50 and Soap 1 x 12.50: 37.50.
inline SaleInput sampleSale(TicketInit init = {}) {
    // Only the lines are defaulted: other fields the caller set in init are kept, and a ticket
    // that brings its own lines is not added to.
    if (init.lines.isEmpty()) {
        init.lines = {CartLine(product("p1", "Bread", 12.5), 2),
                      CartLine(product("p2", "Soap", 12.5), 1)};
    }
    return SaleInput::fromTicket(Ticket(1, std::move(init)));
}

// The answer of one payment sheet, and how often it reported the sale queued.
struct PayRun {
    // Empty until the sheet has answered, which tells a sheet still open from one that answered
    // false.
    std::optional<bool> answer;
    // A count, not a flag, so that a sale reported twice shows as 2.
    int queued = 0;
    std::function<void()> alsoOnQueued;
};

inline QCoro::Task<void> drivePay(QWidget* owner, SaleInput sale, PayRun* run) {
    const bool answer = co_await PaySheet::pay(owner, std::move(sale), [run] {
        ++run->queued;
        if (run->alsoOnQueued)
            run->alsoOnQueued();
    });
    run->answer = answer;
}

// An empty payment is also a possible answer, so done tells a request that ended without one from
// a request still waiting.
struct RequestRun {
    bool done = false;
    std::optional<Payment> payment;
};

inline QCoro::Task<void> driveRequest(QWidget* owner, double amount, std::optional<Json> customer,
                                      RequestRun* run) {
    run->payment = co_await RequestPaymentDialog::request(owner, amount, std::move(customer));
    // Raised last, so whoever sees done can already read the payment.
    run->done = true;
}

inline QCoro::Task<void> driveReceipt(QWidget* owner, Json receipt, double change, bool reprint,
                                      bool* closed) {
    co_await ReceiptDialog::open(owner, std::move(receipt), change, reprint);
    *closed = true;
}

class Till {
public:
    explicit Till(const char* country = "GH")
        : share(fx.messenger, QString::fromLatin1(channels::kShare)),
          launcher(fx.messenger, QString::fromLatin1(channels::kUrlLauncher)),
          printing(fx.messenger, QString::fromLatin1(channels::kPrinting)) {
        fx.scriptEmptySync();
        Json user = Json::object({{"xid", "u1"}, {"name", "Kofi"}});
        fx.load("w1", std::nullopt, user, shopBoot(country));
        share.on("shareText", [](const Json&) { return Json(); });
        share.on("shareFile", [](const Json&) { return Json(); });
        // Reads launchOpens at each call, so a test can change the answer after the till is built.
        launcher.on("launch", [this](const Json&) { return Json(launchOpens); });
        // Whatever the PDF holds, the answer is one blank white page of 40 x 60.
        printing.on("rasterPdf", [](const Json&) {
            const QByteArray png = receipts_test::pngBytes(40, 60, Qt::white);
            return Json::array({Json::object(
                {{"width", 40}, {"height", 60}, {"png", png.toBase64().toStdString()}})});
        });
        window = std::make_unique<QWidget>();
        window->resize(1000, 720);
        window->show();
        // qFail records the failure but does not leave the constructor, so the test body still
        // runs.
        if (!QTest::qWaitForWindowExposed(window.get()))
            QTest::qFail("the window was not exposed", __FILE__, __LINE__);
    }
    ~Till() {
        // The window goes first, taking its child sheets with it while the channels and the
        // session still exist; pending events are then handled before the fixture settles.
        window.reset();
        QCoreApplication::processEvents();
        fx.settle();
    }

    static void setOnline(bool online) { SessionTestAccess::setStatus(online, false, false, {}); }

    template <typename T>
    T* find(const char* name) const {
        // Several widgets can share a name, so hidden ones are passed over and the first one shown
        // within the window wins.
        for (T* w : window->findChildren<T*>(QString::fromLatin1(name))) {
            if (w->isVisibleTo(window.get()))
                return w;
        }
        return nullptr;
    }
    // Unlike find, these three lookups ignore visibility: a hidden sheet is still returned, and
    // null means the window has none.
    PaySheet* sheet() const { return window->findChild<PaySheet*>(); }
    ReceiptDialog* receipt() const { return window->findChild<ReceiptDialog*>(); }
    RequestPaymentDialog* request() const { return window->findChild<RequestPaymentDialog*>(); }

    // Clicks the shown and enabled button of that name; false when there is none.
    bool click(const char* name) const {
        auto* b = find<QPushButton>(name);
        if (!b || !b->isEnabled())
            return false;
        // True means only that the click was sent, not that the button's action has finished.
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    }

    static std::vector<Json> outbox() {
        return LocalDb::open().query("SELECT uid, body, receipt, total, status FROM outbox");
    }

    // Declared before the channels because they are built on its messenger; members are destroyed
    // in reverse, so it also outlives them.
    support::SyncFixture fx;
    support::FakeChannel share;
    support::FakeChannel launcher;
    support::FakeChannel printing;
    bool launchOpens = true;
    std::unique_ptr<QWidget> window;
};

}  // namespace checkout_test
