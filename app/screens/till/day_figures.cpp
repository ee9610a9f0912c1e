#include "screens/till/day_figures.h"

#include "core/clock.h"
#include "core/money.h"
#include "core/session/session.h"
#include "core/store/db_reader.h"
#include "core/store/product_search.h"
#include "screens/till/till_actions.h"
#include "screens/till/till_screen.h"
#include "ui/fit_label.h"
#include "ui/icons.h"
#include "ui/kinetic.h"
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

// A figure: a small grey title, a large bold value and an optional second line.
class DayCard : public QFrame {
public:
    DayCard(const QString& name, const QString& title, QWidget* parent) : QFrame(parent) {
        setObjectName(name);
        setProperty("ui", QStringLiteral("card"));
        setAttribute(Qt::WA_StyledBackground, true);
        // Where room is short a card's figure is drawn smaller, down to a floor; the card is
        // never narrower than its figure at that size: the strip scrolls instead.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(12, 8, 12, 8);
        v->setSpacing(2);
        auto* t = new QLabel(title, this);
        t->setTextFormat(Qt::PlainText);
        ui::setRole(t, ui::TextRole::Small);
        m_value = new ui::FitLabel(kValuePixels, this);
        m_value->setObjectName(QStringLiteral("value"));
        m_sub = new QLabel(this);
        m_sub->setTextFormat(Qt::PlainText);
        m_sub->setObjectName(QStringLiteral("sub"));
        ui::setRole(m_sub, ui::TextRole::Small);
        m_sub->setMaximumWidth(220);
        v->addWidget(t);
        v->addWidget(m_value);
        v->addWidget(m_sub);
    }
    void show(const QString& value, const QString& sub = {}, QColor colour = ui::kText) {
        m_value->setText(value);
        QFont floor = m_value->font();
        floor.setPixelSize(kFloorPixels);
        m_value->setMinimumWidth(QFontMetrics(floor).horizontalAdvance(value));
        ui::setTextColor(m_value, colour);
        m_sub->setText(QFontMetrics(m_sub->font()).elidedText(sub, Qt::ElideRight, 220));
        m_sub->setVisible(!sub.isEmpty());
    }

    QSize sizeHint() const override { return QFrame::sizeHint().expandedTo(QSize(118, 0)); }
    QSize minimumSizeHint() const override {
        return QFrame::minimumSizeHint().expandedTo(QSize(118, 0));
    }

    static constexpr int kValuePixels = 18;
    static constexpr int kFloorPixels = 14;

private:
    ui::FitLabel* m_value = nullptr;
    QLabel* m_sub = nullptr;
};

DayStrip::DayStrip(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("dayStrip"));
    ui::enableDragScroll(this);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Cards beyond the room are dragged into view; a desktop scroll bar would sit over them
    // and is too thin for a finger.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(90);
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
    // The cash drawer stays at the right end beside the cards, never scrolled away.
    m_drawer = new QFrame(this);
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
    word->setTextFormat(Qt::PlainText);
    word->setAlignment(Qt::AlignCenter);
    dv->addWidget(icon);
    dv->addWidget(word);
    m_drawer->installEventFilter(this);
    row->addStretch(1);
    setWidget(inner);
    placeDrawer();
    display(DayFigures{}, QString());
}

bool DayStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_drawer && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Q_EMIT drawerTapped();
    if (watched == m_drawer && event->type() == QEvent::LayoutRequest)
        placeDrawer();
    return QScrollArea::eventFilter(watched, event);
}

void DayStrip::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeDrawer();
}

void DayStrip::placeDrawer() {
    // The same gaps as between the cards: 8 before it, 12 after it, 8 above and 4 below.
    const int width = std::max(m_drawer->minimumWidth(), m_drawer->sizeHint().width());
    if (viewportMargins().right() != width + 12)
        setViewportMargins(0, 0, width + 12, 0);
    m_drawer->setGeometry(this->width() - width - 12, 8, width, height() - 12);
    m_drawer->raise();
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

namespace {
constexpr int kDayRowsPerRead = 2000;
}

QCoro::Task<void> TillScreen::firstLoads() {
    QPointer<TillScreen> self(this);
    co_await load();
    if (self)
        loadDay();
}

QCoro::Task<void> TillScreen::loadDay() {
    // One computation at a time on the worker; asks made meanwhile get one more after it.
    if (m_dayRunning) {
        m_dayAgain = true;
        co_return;
    }
    QPointer<TillScreen> self(this);
    m_dayRunning = true;
    do {
        m_dayAgain = false;
        Json modes = Json::array();
        try {
            modes = Session::I().paymentModes();
        } catch (const std::exception&) {
            // Unreadable bootstrap data: every payment counts as "other".
        }
        try {
            // A day of many sales is read a part at a time, each part a read of its own, so
            // that a search typed meanwhile answers between them.
            till::DayTally tally = m_dayTally;
            const QDate today = Clock::now().date();
            do {
                auto job = [tally = std::move(tally), today,
                            modes](db::Database& database) mutable {
                    tally.update(database, today, modes, kDayRowsPerRead);
                    return tally;
                };
                // Named, not temporaries of the co_await expression: GCC 12 destroys those
                // twice.
                QCoro::Task<till::DayTally> reading = db::read(std::move(job));
                tally = co_await std::move(reading);
                if (!self)
                    co_return;
            } while (tally.more());
            m_dayTally = std::move(tally);
            // Only the strip shows them: nothing else of the till is brought in line, and the
            // open sales are not saved again (they may be gone by now, with the account).
            m_dayStats = m_dayTally.figures();
            m_dayStrip->display(m_dayStats, Session::I().symbol());
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            // The figures shown stay as they were.
            qWarning("computing today's figures failed: %s", e.what());
        }
    } while (m_dayAgain);
    m_dayRunning = false;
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
