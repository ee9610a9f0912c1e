#pragma once
// The promotion check of the till: after a change of a sale's lines or coupon the till waits
// for the cashier to stop, then asks the server (promotions/evaluate) what promotions and
// coupon apply and writes the answer into that sale. A sale is sent again only when its
// signature (what the server is told of it) changed. The scheduling, the check and the wait
// before payment are TillScreen members in promotions.cpp; the request, the signature and the
// reading of a reply are the free functions below.

#include "core/cart.h"
#include "core/session/session.h"

#include <QObject>
#include <QString>

#include <corvane/json.h>

#include <memory>
#include <optional>

class QTimer;
class QWidget;

namespace ui {
class Veil;
}

namespace till {

using Json = nlohmann::ordered_json;

// The pause after the last change before a sale is checked, and how long Pay waits for a
// pending or running check before the sheet opens without it; the session's timings hold the
// values in use.
inline constexpr int kPromoDelayMs = Session::kPromoDelayMs;
inline constexpr int kPayPromotionWaitMs = Session::kPayPromotionWaitMs;
inline constexpr const char* kPromotionsPath = "promotions/evaluate";
inline constexpr const char* kCouponsOffline =
    "Coupons need the internet. Try again when the till is online.";
// Told when a sale is about to be paid and its check failed.
inline constexpr const char* kPromotionsUnchecked =
    "Promotions could not be checked, so none are applied to this sale.";
inline constexpr const char* kCouponUnchecked = "The coupon could not be checked.";
inline constexpr const char* kCheckingPromotions = "Checking promotions…";

// Shows that Pay waits for the check, over the whole window of till; nothing behind it takes
// a click, tap or key until it is deleted.
ui::Veil* showPayWait(QWidget* till);

// The coupon, "|", then per line "xid:quantity:line total" joined by ",".
QString promoSigOf(const Ticket& sale);
// {"items": [{"product_id", "quantity", "unit_price"}...], "coupon_code"}.
Json promotionRequest(const Ticket& sale);
// Writes a reply's "discount", "lines" and "coupon_error" into the sale, in that order, then
// keeps the sale discount within what the new promotion discount leaves. Throws
// std::runtime_error at a member of the wrong kind; the members before it keep their values.
void applyPromotionReply(Ticket& sale, const Json& reply);
// Whether a sale holds promotion data or a coupon message to clear.
bool hasPromotionData(const Ticket& sale);
void clearPromotionData(Ticket& sale);

// The till's one pending timer and the checks that run.
class PromotionChecks : public QObject {
    Q_OBJECT
public:
    explicit PromotionChecks(QObject* parent = nullptr);

    QTimer* timer() const { return m_timer; }
    // The sale and signature the pending timer was started for.
    std::weak_ptr<Ticket> timedSale;
    QString timedSig;
    bool pendingFor(const Ticket* sale) const;

    int running(const Ticket* sale) const;
    // No check waits for its pause or for its answer.
    bool idle() const;
    void begin(const Ticket* sale);
    void end(const Ticket* sale);
    // A payment waits for the active sale's check (one at a time).
    bool payWaiting = false;

Q_SIGNALS:
    // A check ended, applied or not.
    void checkEnded();

private:
    QTimer* m_timer = nullptr;
    QList<const Ticket*> m_running;
};

}  // namespace till
