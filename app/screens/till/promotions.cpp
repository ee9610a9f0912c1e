#include "screens/till/promotions.h"

#include "core/money.h"
#include "core/session/session.h"
#include "screens/till/adding.h"
#include "screens/till/till_screen.h"
#include "ui/popup.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace till {

namespace {

QString shortest(double v) {
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

ui::Veil* showPayWait(QWidget* till) {
    // Over the whole window, in front of the cart sheet too: a click, tap or key meant for the
    // payment sheet that is about to open lands on nothing behind it.
    auto* wait = new ui::Veil(till, QString::fromUtf8(kCheckingPromotions));
    wait->setObjectName(QStringLiteral("payWait"));
    return wait;
}

QString promoSigOf(const Ticket& sale) {
    QStringList lines;
    for (const CartLine& l : sale.lines())
        lines << textOf(l.product(), "xid") + QLatin1Char(':') + shortest(l.qty()) +
                     QLatin1Char(':') + shortest(l.lineTotal());
    return sale.coupon() + QLatin1Char('|') + lines.join(QLatin1Char(','));
}

Json promotionRequest(const Ticket& sale) {
    Json items = Json::array();
    for (const CartLine& l : sale.lines()) {
        Json item = Json::object();
        item["product_id"] = l.xid().toStdString();
        item["quantity"] = l.qty();
        if (l.qty() > 0)
            item["unit_price"] = round2(l.lineTotal() / l.qty());
        else
            item["unit_price"] = 0;
        items.push_back(std::move(item));
    }
    Json body = Json::object();
    body["items"] = std::move(items);
    body["coupon_code"] = sale.coupon().toStdString();
    return body;
}

void applyPromotionReply(Ticket& sale, const Json& reply) {
    if (!reply.is_object())
        throw std::runtime_error("the promotion reply is not an object");
    const auto discount = reply.find("discount");
    if (discount == reply.end() || discount->is_null())
        sale.setPromoDiscount(0);
    else if (discount->is_number())
        sale.setPromoDiscount(discount->get<double>());
    else
        throw std::runtime_error("the promotion discount is not a number");

    const auto lines = reply.find("lines");
    QList<Json> promoLines;
    if (lines != reply.end() && !lines->is_null()) {
        if (!lines->is_array())
            throw std::runtime_error("the promotion lines are not a list");
        for (const Json& line : *lines) {
            if (!line.is_object())
                throw std::runtime_error("a promotion line is not a map");
            promoLines.append(line);
        }
    }
    sale.promoLines() = std::move(promoLines);

    const auto error = reply.find("coupon_error");
    if (error == reply.end() || error->is_null())
        sale.setCouponMessage(std::nullopt);
    else if (error->is_string())
        sale.setCouponMessage(QString::fromStdString(error->get<std::string>()));
    else
        throw std::runtime_error("the coupon error is not text");

    const double left = sale.subtotal() - sale.promoDiscount();
    if (sale.discount() > left)
        sale.setDiscount(round2(std::max(0.0, left)));
}

bool hasPromotionData(const Ticket& sale) {
    return sale.promoDiscount() != 0 || !sale.promoLines().isEmpty() ||
           sale.couponMessage().has_value();
}

void clearPromotionData(Ticket& sale) {
    sale.setPromoDiscount(0);
    sale.promoLines().clear();
    sale.setCouponMessage(std::nullopt);
}

PromotionChecks::PromotionChecks(QObject* parent) : QObject(parent), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
}

bool PromotionChecks::pendingFor(const Ticket* sale) const {
    return m_timer->isActive() && timedSale.lock().get() == sale;
}

bool PromotionChecks::idle() const {
    return !m_timer->isActive() && m_running.isEmpty();
}

int PromotionChecks::running(const Ticket* sale) const {
    return int(m_running.count(sale));
}

void PromotionChecks::begin(const Ticket* sale) {
    m_running.append(sale);
}

void PromotionChecks::end(const Ticket* sale) {
    m_running.removeOne(sale);
    Q_EMIT checkEnded();
}

}  // namespace till

// ---- Scheduling and the check ----

void TillScreen::schedulePromotionCheck() {
    if (!m_promos) {
        m_promos = new till::PromotionChecks(this);
        connect(m_promos->timer(), &QTimer::timeout, this, [this] {
            const till::OpenSales::TicketPtr sale = m_promos->timedSale.lock();
            if (sale)
                evaluatePromos(sale, m_promos->timedSig);
        });
    }
    const till::OpenSales::TicketPtr sale = m_sales.activePtr();
    const QString sig = till::promoSigOf(*sale);
    if (sig == sale->lastPromoSig())
        return;
    sale->setLastPromoSig(sig);
    if (m_promos->timer()->isActive()) {
        // A check cancelled for another sale: that sale is checked again when it next becomes
        // active, instead of keeping promotion data of an older state.
        const till::OpenSales::TicketPtr other = m_promos->timedSale.lock();
        if (other && other != sale && other->lastPromoSig() == m_promos->timedSig)
            other->setLastPromoSig(QString());
        m_promos->timer()->stop();
    }
    m_promos->timedSale = sale;
    m_promos->timedSig = sig;
    m_promos->timer()->start(Session::I().timings().promoDelayMs);
}

QCoro::Task<void> TillScreen::evaluatePromos(till::OpenSales::TicketPtr sale, QString sig) {
    QPointer<TillScreen> self(this);
    if (sale->lines().isEmpty()) {
        if (till::hasPromotionData(*sale))
            setState([&] { till::clearPromotionData(*sale); });
        co_return;
    }
    if (!Session::I().online()) {
        m_promosPending = true;
        setState([&] {
            till::clearPromotionData(*sale);
            if (!sale->coupon().isEmpty())
                sale->setCouponMessage(QString::fromLatin1(till::kCouponsOffline));
        });
        co_return;
    }
    till::PromotionChecks* checks = m_promos;
    checks->begin(sale.get());
    bool failed = false;
    try {
        const Json body = till::promotionRequest(*sale);
        const QString path = QString::fromLatin1(till::kPromotionsPath);
        const Json reply = co_await Session::I().api().postFor(this, path, body);
        if (self && sale->lastPromoSig() == sig && m_sales.contains(sale)) {
            setState([&] {
                try {
                    till::applyPromotionReply(*sale, reply);
                } catch (const std::exception& e) {
                    qWarning("unreadable promotion reply: %s", e.what());
                    failed = true;
                }
            });
        }
    } catch (const std::exception& e) {
        qWarning("the promotion check failed: %s", e.what());
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        m_promosPending = true;
        // Only the signature this check stands for is blanked: a newer state of the sale has
        // its own check coming, whose answer must still apply.
        if (sale->lastPromoSig() == sig)
            sale->setLastPromoSig(QString());
    }
    checks->end(sale.get());
}

bool TillScreen::promotionsIdle() const {
    return !m_promos || m_promos->idle();
}

QCoro::Task<bool> TillScreen::settlePromotions(till::OpenSales::TicketPtr sale) {
    QPointer<TillScreen> self(this);
    if (!m_promos)
        schedulePromotionCheck();
    if (m_promos->payWaiting)
        co_return false;
    QPointer<till::PromotionChecks> checks = m_promos;
    // However the wait ends, the next payment may wait again.
    struct Waiting {
        QPointer<till::PromotionChecks> checks;
        explicit Waiting(QPointer<till::PromotionChecks> c) : checks(std::move(c)) {
            checks->payWaiting = true;
        }
        ~Waiting() {
            if (checks)
                checks->payWaiting = false;
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
    } waiting(checks);
    bool started = false;
    bool timedOut = false;
    // The cashier sees at once that Pay is checking, and waits at most this long.
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    QPointer<ui::Veil> payWait;
    while (true) {
        if (checks->pendingFor(sale.get())) {
            // The pause is cut short: the customer is paying now.
            checks->timer()->stop();
            evaluatePromos(sale, checks->timedSig);
            started = true;
        } else if (!started && checks->running(sale.get()) == 0 &&
                   sale->lastPromoSig() != till::promoSigOf(*sale)) {
            // An earlier check failed: the promotion data may be of another state of the cart.
            sale->setLastPromoSig(till::promoSigOf(*sale));
            evaluatePromos(sale, sale->lastPromoSig());
            started = true;
        }
        if (checks->running(sale.get()) == 0)
            break;
        if (!shown) {
            shown = true;
            m_payChecking = true;
            refreshCart();
            refreshCartSheet();
            payWait = till::showPayWait(this);
        }
        // A slow check is not waited for: past the limit the sale is paid without its
        // promotion data, and the check's late answer changes nothing of this payment.
        const qint64 left = Session::I().timings().payPromotionWaitMs - waited.elapsed();
        bool ended = false;
        if (left > 0) {
            const auto limit = std::chrono::milliseconds(left);
            const auto signal =
                co_await qCoro(checks.data(), &till::PromotionChecks::checkEnded, limit);
            ended = signal.has_value();
        }
        if (!self)
            co_return false;
        if (!checks) {
            delete payWait;
            m_payChecking = false;
            refreshCart();
            refreshCartSheet();
            co_return false;
        }
        if (!ended) {
            timedOut = true;
            break;
        }
    }
    if (shown) {
        delete payWait;
        m_payChecking = false;
        refreshCart();
        refreshCartSheet();
    }
    if (!m_sales.contains(sale) || m_sales.activePtr() != sale || sale->lines().isEmpty())
        co_return false;
    if (timedOut || sale->lastPromoSig() != till::promoSigOf(*sale)) {
        // The check failed: what the sale holds may be of another state of the cart. Cleared
        // without a state change, which would only schedule the failing check again.
        const bool told = till::hasPromotionData(*sale) || !sale->coupon().isEmpty();
        till::clearPromotionData(*sale);
        if (!sale->coupon().isEmpty())
            sale->setCouponMessage(QString::fromLatin1(till::kCouponUnchecked));
        refresh();
        saveTickets();
        if (told)
            snack(QString::fromLatin1(till::kPromotionsUnchecked));
    }
    co_return true;
}
