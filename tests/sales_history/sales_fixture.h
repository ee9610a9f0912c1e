#pragma once
// A signed-in till for the sales history, return and till session tests: the session on the
// fake server with a real zel_till.db, the share sheet and URL launcher as fake channels, a
// navigator window to push the pages on, and helpers to seed outbox rows and products.

#include "core/clock.h"
#include "core/store/db.h"
#include "screens/checkout/sales_screen.h"
#include "support/fake_channel.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>

namespace sales_test {

using support::apiPath;
using support::HttpReply;
using support::Json;

// Cash, mobile money and card; the signed-in user's rights as me.
inline Json shopBoot(Json me = Json::object({{"is_admin", true}})) {
    Json boot = support::bootstrapFor("w1");
    boot["company"] = Json::parse(R"({"name": "Kofi Ltd", "phone": "0200000000",
        "currency": {"symbol": "GH₵", "code": "GHS"}, "dial": "233"})");
    boot["warehouse"] = Json::parse(R"({"xid": "w1", "name": "Kofi Stores", "phone": ""})");
    boot["payment_modes"] = Json::parse(R"([
        {"xid": "pm-cash", "name": "Cash", "mode_type": "cash"},
        {"xid": "pm-momo", "name": "MoMo", "mode_type": "momo"},
        {"xid": "pm-card", "name": "Card", "mode_type": "card"}])");
    boot["me"] = std::move(me);
    return boot;
}

// A receipt line as the payment sheet writes it.
inline Json line(const char* name, double qty, double total) {
    return Json::object({{"name", name}, {"qty", qty}, {"price", total / qty}, {"total", total}});
}

inline Json receipt(Json lines, const char* customer = "", double total = 0) {
    Json r = Json::object();
    r["shop"] = "Kofi Stores";
    r["phone"] = "";
    r["date"] = "16 Dec 2026, 09:30";
    r["lines"] = std::move(lines);
    r["tax"] = 0.0;
    r["discount"] = 0.0;
    r["total"] = total;
    r["payments"] = Json::array({Json::object({{"name", "Cash"}, {"amount", total}})});
    r["change"] = 0.0;
    r["due"] = 0;
    r["customer"] = customer;
    r["customer_phone"] = "";
    r["cashier"] = "Kofi";
    r["offline"] = false;
    r["ref"] = "3F2A9C1E";
    return r;
}

// A sale record of product items {xid, quantity} (and unit price, subtotal) and payments.
inline Json sale(Json items, Json payments = Json::array()) {
    Json s = Json::object();
    s["offline_uid"] = "x";
    s["details"] = Json::object({{"discount", 0.0}});
    s["product_items"] = std::move(items);
    s["all_payments"] = std::move(payments);
    return s;
}

inline Json item(const char* xid, double quantity, double unitPrice = 10) {
    return Json::object({{"xid", xid},
                         {"quantity", quantity},
                         {"unit_price", unitPrice},
                         {"tax_rate", 0.0},
                         {"tax_type", "exclusive"},
                         {"subtotal", unitPrice * quantity}});
}

struct Row {
    QString uid;
    QString createdAt = QStringLiteral("2026-12-16T09:30:00.000");
    std::optional<Json> body = sale(Json::array());
    std::optional<double> total = 10.0;
    QString status = QStringLiteral("done");
    std::optional<QString> error{};
    std::optional<QString> invoice{};
    std::optional<Json> receipt{};
    std::optional<QString> rawBody{};  // stored as it is instead of body
};

inline void addRow(const Row& r) {
    db::Value body = r.rawBody ? db::Value(*r.rawBody)
                     : r.body  ? db::Value(QString::fromStdString(r.body->dump()))
                               : db::Value();
    LocalDb::open().execute(
        "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, receipt) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {r.uid, r.createdAt, body, r.total, r.status, r.error, r.invoice,
         r.receipt ? db::Value(QString::fromStdString(r.receipt->dump())) : db::Value()});
}

inline void addProduct(const char* xid, const char* name, double stock,
                       const char* type = "single") {
    LocalDb::open().execute(
        "INSERT INTO products (xid, name, product_type, price, stock) VALUES (?, ?, ?, 10, ?)",
        {xid, name, type, stock});
}

inline double stockOf(const char* xid) {
    return LocalDb::open().scalar("SELECT stock FROM products WHERE xid = ?", {xid}).get<double>();
}

inline std::optional<Json> outboxRow(const char* uid) {
    return LocalDb::open().queryOne("SELECT * FROM outbox WHERE uid = ?", {uid});
}

class Till {
public:
    explicit Till(Json me = Json::object({{"is_admin", true}}))
        : share(fx.messenger, QString::fromLatin1(channels::kShare)),
          launcher(fx.messenger, QString::fromLatin1(channels::kUrlLauncher)) {
        fx.scriptEmptySync();
        fx.load("w1", std::nullopt, Json::object({{"xid", "u1"}, {"name", "Kofi"}}),
                shopBoot(std::move(me)));
        share.on("shareText", [](const Json&) { return Json(); });
        share.on("shareFile", [](const Json&) { return Json(); });
        launcher.on("launch", [](const Json&) { return Json(false); });
        nav = std::make_unique<ui::Navigator>();
        nav->setHome(new QWidget);
        nav->resize(1000, 720);
        nav->show();
        nav->activateWindow();
        if (!QTest::qWaitForWindowExposed(nav.get()))
            QTest::qFail("the window was not exposed", __FILE__, __LINE__);
    }
    ~Till() {
        nav.reset();
        QCoreApplication::processEvents();
        fx.settle();
        Clock::reset();
    }

    static void setOnline(bool online) { SessionTestAccess::setStatus(online, false, false, {}); }

    template <typename P>
    P* push(P* page) {
        (void)nav->push<bool>(page);
        settleLoads();
        return page;
    }
    // Lets the reads of the sales history shown end (they run on the database's worker), so
    // that its rows are those of the last change.
    void settleLoads() const {
        if (!QTest::qWaitFor(
                [this] {
                    for (SalesScreen* s : nav->window()->findChildren<SalesScreen*>())
                        if (s->loading())
                            return false;
                    return true;
                },
                10000))
            QTest::qFail("the sales history kept loading", __FILE__, __LINE__);
    }

    // The shown widget of that name, or nothing.
    template <typename T>
    T* find(const char* name) const {
        for (T* w : nav->window()->findChildren<T*>(QString::fromLatin1(name))) {
            if (w->isVisibleTo(nav->window()))
                return w;
        }
        return nullptr;
    }
    // The shown button with exactly that text, or nothing.
    QAbstractButton* button(const QString& text) const {
        for (QAbstractButton* b : nav->window()->findChildren<QAbstractButton*>()) {
            if (b->text() == text && b->isVisibleTo(nav->window()))
                return b;
        }
        return nullptr;
    }
    // Clicks the shown and enabled button of that name; false when there is none.
    bool click(const char* name) const {
        auto* b = find<QAbstractButton>(name);
        if (!b || !b->isEnabled())
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        settleLoads();
        return true;
    }
    bool clickText(const QString& text) const {
        QAbstractButton* b = button(text);
        if (!b || !b->isEnabled())
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        settleLoads();
        return true;
    }
    // Replaces the text of the shown line edit of that name, typing it as a cashier would.
    void type(const char* name, const QString& text) const {
        auto* edit = find<QLineEdit>(name);
        QVERIFY(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        for (QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(edit, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
        settleLoads();
    }
    QString snack() const {
        ui::SnackBar* bar = ui::SnackBar::current(nav.get());
        return bar ? bar->text() : QString();
    }
    QList<ui::Popup*> popups() const { return ui::Popup::openOn(nav.get()); }
    int requests(const char* path) const { return fx.server.count(apiPath(path)); }
    std::vector<support::HttpRequest> requestsTo(const char* path) const {
        return fx.server.requests(apiPath(path));
    }

    support::SyncFixture fx;
    support::FakeChannel share;
    support::FakeChannel launcher;
    std::unique_ptr<ui::Navigator> nav;
};

}  // namespace sales_test
