#include "screens/till/day_figures.h"

#include "core/clock.h"
#include "core/money.h"
#include "core/session.h"
#include "screens/till/product_search.h"
#include "screens/till/till_actions.h"
#include "screens/till/till_screen.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace till {

namespace {

double numberIn(const Json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return 0;
    return it->get<double>();  // throws on a member of the wrong kind
}

QString textIn(const Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

}  // namespace

DayFigures computeDay(db::Database& database, const QDate& today, const Json& paymentModes) {
    const QString date = QStringLiteral("%1-%2-%3")
                             .arg(today.year(), 4, 10, QLatin1Char('0'))
                             .arg(today.month(), 2, 10, QLatin1Char('0'))
                             .arg(today.day(), 2, 10, QLatin1Char('0'));
    std::map<std::string, std::string> modes;
    if (paymentModes.is_array())
        for (const Json& m : paymentModes)
            if (m.is_object() && m.contains("xid") && m["xid"].is_string())
                modes[m["xid"].get<std::string>()] =
                    m.contains("mode_type") && m["mode_type"].is_string()
                        ? m["mode_type"].get<std::string>()
                        : std::string();

    DayFigures f;
    double total = 0, cash = 0, momo = 0, other = 0, credit = 0, items = 0;
    std::vector<std::pair<QString, double>> sold;
    const auto addSold = [&sold](const QString& name, double q) {
        for (auto& [n, qty] : sold)
            if (n == name) {
                qty += q;
                return;
            }
        sold.emplace_back(name, q);
    };
    db::Statement st =
        database.prepare("SELECT body, total, receipt FROM outbox WHERE created_at >= ?");
    st.bindAll(date);
    while (st.step()) {
        ++f.count;
        const Json row = st.row();
        const double t = row["total"].is_number() ? row["total"].get<double>() : 0;
        total += t;
        double paid = 0;
        try {
            const Json body = Json::parse(row["body"].get<std::string>());
            if (body.contains("all_payments") && !body["all_payments"].is_null())
                for (const Json& p : body.at("all_payments")) {
                    const double a = numberIn(p, "amount");
                    paid += a;
                    const auto mode =
                        p.contains("payment_mode_id") && p["payment_mode_id"].is_string()
                            ? modes.find(p["payment_mode_id"].get<std::string>())
                            : modes.end();
                    const std::string type = mode == modes.end() ? std::string() : mode->second;
                    if (type == "cash")
                        cash += a;
                    else if (type == "momo")
                        momo += a;
                    else
                        other += a;
                }
            if (!row["receipt"].is_null()) {
                const Json receipt = Json::parse(row["receipt"].get<std::string>());
                if (receipt.contains("lines") && !receipt["lines"].is_null())
                    for (const Json& line : receipt.at("lines")) {
                        const double q = numberIn(line, "qty");
                        items += q;
                        addSold(line.contains("name") ? textIn(line["name"]) : QString(), q);
                    }
            } else if (body.contains("product_items") && !body["product_items"].is_null()) {
                for (const Json& item : body.at("product_items"))
                    items += numberIn(item, "quantity");
            }
        } catch (const std::exception&) {
            // What the row added until here stays added.
        }
        if (paid < t)
            credit += t - paid;
    }
    std::stable_sort(sold.begin(), sold.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (size_t i = 0; i < sold.size() && i < 3; ++i)
        f.top.append(sold[i].first);
    f.total = round2(total);
    f.cash = round2(cash);
    f.momo = round2(momo);
    f.other = round2(other);
    f.credit = round2(credit);
    f.items = items;
    return f;
}

// A figure: a small grey title, a large bold value and an optional second line.
class DayCard : public QFrame {
public:
    DayCard(const QString& name, const QString& title, QWidget* parent) : QFrame(parent) {
        setObjectName(name);
        setProperty("ui", QStringLiteral("card"));
        setAttribute(Qt::WA_StyledBackground, true);
        setMinimumWidth(118);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(12, 8, 12, 8);
        v->setSpacing(2);
        auto* t = new QLabel(title, this);
        ui::setRole(t, ui::TextRole::Small);
        m_value = new QLabel(this);
        m_value->setObjectName(QStringLiteral("value"));
        QFont f = m_value->font();
        f.setBold(true);
        f.setPixelSize(18);
        m_value->setFont(f);
        m_sub = new QLabel(this);
        m_sub->setObjectName(QStringLiteral("sub"));
        ui::setRole(m_sub, ui::TextRole::Small);
        m_sub->setMaximumWidth(220);
        v->addWidget(t);
        v->addWidget(m_value);
        v->addWidget(m_sub);
    }
    void show(const QString& value, const QString& sub = {}, QColor colour = ui::kText) {
        m_value->setText(value);
        QPalette p = m_value->palette();
        p.setColor(QPalette::WindowText, colour);
        m_value->setPalette(p);
        m_sub->setText(QFontMetrics(m_sub->font()).elidedText(sub, Qt::ElideRight, 220));
        m_sub->setVisible(!sub.isEmpty());
    }

private:
    QLabel* m_value = nullptr;
    QLabel* m_sub = nullptr;
};

DayStrip::DayStrip(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("dayStrip"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(90);
    // The sideways scroll bar, when the cards overflow, goes below them instead of over them.
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        setFixedHeight(90 + (max > 0 ? horizontalScrollBar()->sizeHint().height() : 0));
    });
    auto* inner = new QWidget(this);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(12, 8, 12, 4);
    row->setSpacing(8);
    m_total = new DayCard(QStringLiteral("dayTotal"), QStringLiteral("Today on this till"), inner);
    m_cash = new DayCard(QStringLiteral("dayCash"), QStringLiteral("Cash taken"), inner);
    m_momo = new DayCard(QStringLiteral("dayMomo"), QStringLiteral("Mobile money"), inner);
    m_other =
        new DayCard(QStringLiteral("dayOther"), QStringLiteral("Card / bank / online"), inner);
    m_credit = new DayCard(QStringLiteral("dayCredit"), QStringLiteral("On credit"), inner);
    m_items = new DayCard(QStringLiteral("dayItems"), QStringLiteral("Items sold"), inner);
    for (QWidget* w : {static_cast<QWidget*>(m_total), static_cast<QWidget*>(m_cash),
                       static_cast<QWidget*>(m_momo), static_cast<QWidget*>(m_other),
                       static_cast<QWidget*>(m_credit), static_cast<QWidget*>(m_items)})
        row->addWidget(w);
    m_drawer = new QFrame(inner);
    m_drawer->setObjectName(QStringLiteral("cashDrawer"));
    m_drawer->setProperty("ui", QStringLiteral("drawer-card"));
    m_drawer->setAttribute(Qt::WA_StyledBackground, true);
    m_drawer->setAutoFillBackground(true);
    QPalette pale = m_drawer->palette();
    pale.setColor(QPalette::Window, ui::kBrandContainer);
    m_drawer->setPalette(pale);
    m_drawer->setCursor(Qt::PointingHandCursor);
    m_drawer->setMinimumWidth(118);
    auto* dv = new QVBoxLayout(m_drawer);
    dv->setContentsMargins(12, 8, 12, 8);
    auto* icon = new QLabel(m_drawer);
    icon->setPixmap(ui::iconPixmap(QStringLiteral("cash"), 24, ui::kBrand, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto* word = new QLabel(QStringLiteral("Cash drawer"), m_drawer);
    word->setAlignment(Qt::AlignCenter);
    dv->addWidget(icon);
    dv->addWidget(word);
    m_drawer->installEventFilter(this);
    row->addWidget(m_drawer);
    row->addStretch(1);
    setWidget(inner);
    display(DayFigures{}, QString());
}

bool DayStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_drawer && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Q_EMIT drawerTapped();
    return QScrollArea::eventFilter(watched, event);
}

void DayStrip::display(const DayFigures& f, const QString& symbol) {
    QString line = QString::number(f.count) + QStringLiteral(" sale") +
                   (f.count == 1 ? QString() : QStringLiteral("s"));
    if (f.count >= 1)
        line += QStringLiteral(" · avg ") + money(f.total / f.count, symbol);
    m_total->show(money(f.total, symbol), line, ui::kBrand);
    m_cash->show(money(f.cash, symbol));
    m_momo->show(money(f.momo, symbol));
    m_other->show(money(f.other, symbol));
    m_credit->show(money(f.credit, symbol), {}, ui::kToolRed);
    m_credit->setVisible(f.credit > 0);
    m_items->show(qtyText(f.items),
                  f.top.isEmpty() ? QString() : QStringLiteral("Top: ") + f.top.first());
}

}  // namespace till

// ---- The till's members ----

QCoro::Task<void> TillScreen::loadDay() {
    try {
        Json modes = Json::array();
        try {
            modes = Session::I().paymentModes();
        } catch (const std::exception&) {
            // Unreadable bootstrap data: every payment counts as "other".
        }
        till::DayFigures figures = till::computeDay(LocalDb::open(), Clock::now().date(), modes);
        setState([&] { m_dayStats = std::move(figures); });
    } catch (const std::exception& e) {
        // The figures shown stay as they were.
        qWarning("computing today's figures failed: %s", e.what());
    }
    co_return;
}

void TillScreen::toggleDay() {
    setState([&] { m_view.showDay = !m_view.showDay; });
    saveView();
}

QCoro::Task<void> TillScreen::openTillSession() {
    QPointer<TillScreen> self(this);
    ui::Navigator* nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    co_await nav->push<bool>(till::tillSessionPage());
    if (self)
        loadDay();
}
