/*
 * Fetches sales figures for a chosen number of days, shows them on one scrolling page and turns
 * them into text for sharing. Choosing a period calls load(), which posts the number of days,
 * keeps the reply in m_data and ends in refresh(), where labels, bars and rows are filled.
 * m_dataDays records which period m_data covers, so the earlier figures can stay up after a failed
 * request with their own period selected. Each load takes a number from m_loads, and a reply is
 * dropped once a later load has begun. Row widgets are pooled: made when a section grows, hidden
 * when it shrinks.
 */
#include "screens/manage/manage_report.h"

#include "core/failures.h"
#include "core/money.h"
#include "core/net/api.h"
#include "core/session/session.h"
#include "core/utf8_text.h"
#include "screens/manage/row_values.h"
#include "screens/shop_texts.h"
#include "ui/chips.h"
#include "ui/kinetic.h"
#include "ui/list_row.h"
#include "ui/page_bar.h"
#include "ui/theme.h"

#include <QDate>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using manage::Json;

constexpr int kBarLabelGap = 4;
// Taken off both sides of a bar, so neighbouring bars stand 4 pixels apart.
constexpr int kBarSpacing = 2;
constexpr int kBarRadius = 4;
constexpr int kBarLabelPoints = 9;
// The least room between two day labels.
constexpr double kBarLabelSpace = 6;

// The rows of a section: payments, branches or best sellers.
enum RowKind { kPaymentRow, kShopRow, kProductRow };

QLabel* heading(const char* text, QWidget* parent) {
    auto* label = new QLabel(utf8Text(text), parent);
    label->setTextFormat(Qt::PlainText);
    ui::setRole(label, ui::TextRole::Title);
    return label;
}

}  // namespace

// ---- Daily bars ----

DailyBars::DailyBars(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dailyBars"));
    setFixedHeight(kHeight);
}

// Reads the first ten characters, so a time after the date does no harm: "2024-05-03T10:00" gives
// "3/5". Text that does not start with an ISO date comes back whole and is drawn as it is.
QString DailyBars::dayLabel(const QString& isoDate) {
    const QDate date = QDate::fromString(isoDate.left(10), Qt::ISODate);
    if (!date.isValid())
        return isoDate;
    return QStringLiteral("%1/%2").arg(date.day()).arg(date.month());
}

void DailyBars::setDays(const Json& perDay) {
    // The two lists are filled side by side and keep the same length; paintEvent() relies on that
    // when it indexes labels by day. Anything but an array leaves both empty, and then nothing is
    // drawn.
    m_heights.clear();
    m_labels.clear();
    // Starting at 1 keeps the division below from being by zero when no day has sales.
    double max = 1.0;
    if (perDay.is_array()) {
        for (const Json& day : perDay)
            max = std::max(max, manage::figureOf(day, "t"));
        for (const Json& day : perDay) {
            // A negative day draws as an empty one.
            const double t = std::max(0.0, manage::figureOf(day, "t"));
            // The 2 added pixels leave a sliver for a day without sales. With days of 50 and 200
            // the heights are 50 * 110 / 200 + 2 = 29.5 and 112.
            m_heights.append(t * kTallest / max + 2);
            m_labels.append(dayLabel(manage::textOf(day, "d")));
        }
    }
    update();
}

// Returns one rectangle per day, so the caller can use the same index for places and labels. With
// 30 days in 300 pixels a share is 10; if the widest label is 24, step is (24 + 6) / 10 = 3 and
// days 29, 26, 23 and so on are candidates. Day 29 is pushed left to 276 to stay inside; day 26
// would end at 277, so it is dropped, and day 23 is kept.
QList<QRectF> DailyBars::labelPlaces(const QFontMetricsF& metrics, double top) const {
    const int n = int(m_labels.size());
    QList<QRectF> places(n);
    if (n == 0)
        return places;
    const double share = double(width()) / n;
    double widest = 0;
    for (const QString& label : m_labels)
        widest = std::max(widest, metrics.horizontalAdvance(label));
    // With a month of days the bars are narrower than their dates: every step-th day keeps its
    // label, counted back from the latest, and a label kept inside the row at either end is
    // dropped where it would meet its neighbour.
    const int step = std::max(1, int(std::ceil((widest + kBarLabelSpace) / share)));
    // The extra space cancels the one in the test below, so the latest label may touch the right
    // edge.
    double leftOfLast = width() + kBarLabelSpace;
    for (int i = n - 1; i >= 0; --i) {
        if ((n - 1 - i) % step != 0)
            continue;
        const double w = metrics.horizontalAdvance(m_labels[i]);
        // The upper bound is held at 0 or more because std::clamp needs its bounds in order. A
        // label wider than the widget would start at 0 and then fail the next test, so it is left
        // out.
        const double left = std::clamp((i + 0.5) * share - w / 2, 0.0, std::max(0.0, width() - w));
        if (left + w + kBarLabelSpace > leftOfLast)
            continue;
        places[i] = QRectF(left, top, w, metrics.height());
        leftOfLast = left;
    }
    return places;
}

void DailyBars::paintEvent(QPaintEvent*) {
    if (m_heights.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPointSize(kBarLabelPoints);
    p.setFont(small);
    // The same font measures and draws. If the two differed, the base line and the label
    // rectangles would no longer fit the text.
    const QFontMetricsF metrics(small);
    const double share = double(width()) / m_heights.size();
    // The bars stand on this line and grow upwards from it; the gap and one line of text fit below
    // it.
    const double base = height() - metrics.height() - kBarLabelGap;
    for (int i = 0; i < m_heights.size(); ++i) {
        const QRectF bar(i * share + kBarSpacing, base - m_heights[i], share - 2 * kBarSpacing,
                         m_heights[i]);
        QPainterPath path;
        path.addRoundedRect(bar, kBarRadius, kBarRadius);
        p.fillPath(path, ui::kBrand);
    }
    p.setPen(ui::kMuted);
    const QList<QRectF> places = labelPlaces(metrics, base + kBarLabelGap);
    for (int i = 0; i < places.size(); ++i) {
        if (!places[i].isEmpty())
            p.drawText(places[i], Qt::AlignHCenter | Qt::AlignTop, m_labels[i]);
    }
}

// ---- Report ----

ReportScreen::ReportScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("reportScreen"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new ui::PageBar(utf8Text("Reports"), this);
    m_share = bar->addAction(QStringLiteral("share-variant"), utf8Text("Share (WhatsApp, SMS...)"));
    m_share->setObjectName(QStringLiteral("share"));
    connect(m_share, &QToolButton::clicked, this, [this] { share(); });
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("reportScroll"));
    ui::enableDragScroll(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto* canvas = new QWidget(scroll);
    auto* column = new QVBoxLayout(canvas);
    column->setContentsMargins(16, 12, 16, 24);
    column->setSpacing(12);
    scroll->setWidget(canvas);

    m_period = new ui::SegmentedButton(canvas);
    m_period->setObjectName(QStringLiteral("period"));
    // The value given with each segment is the number of days. It comes back through changed() and
    // goes to the server as "days".
    m_period->addSegment(utf8Text("Today"), 1)->setObjectName(QStringLiteral("days1"));
    m_period->addSegment(utf8Text("7 days"), 7)->setObjectName(QStringLiteral("days7"));
    m_period->addSegment(utf8Text("30 days"), 30)->setObjectName(QStringLiteral("days30"));
    m_period->setSelected(m_days);
    connect(m_period, &ui::SegmentedButton::changed, this, [this](const QVariant& value) {
        // Must be set before load(), which reads the period from m_days.
        m_days = value.toInt();
        load();
    });
    column->addWidget(m_period, 0, Qt::AlignLeft);

    m_failureLabel = new QLabel(canvas);
    m_failureLabel->setTextFormat(Qt::PlainText);
    m_failureLabel->setObjectName(QStringLiteral("failure"));
    m_failureLabel->setWordWrap(true);
    ui::setNoticeRole(m_failureLabel);
    column->addWidget(m_failureLabel);

    // One container for all the figures, so refresh() can hide the whole report with a single call
    // until there is a reply.
    m_report = new QWidget(canvas);
    m_report->setObjectName(QStringLiteral("report"));
    auto* report = new QVBoxLayout(m_report);
    report->setContentsMargins(0, 0, 0, 0);
    report->setSpacing(8);
    m_total = new QLabel(m_report);
    m_total->setTextFormat(Qt::PlainText);
    m_total->setObjectName(QStringLiteral("total"));
    ui::setRole(m_total, ui::TextRole::Display);
    report->addWidget(m_total);
    m_count = new QLabel(m_report);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setObjectName(QStringLiteral("countLine"));
    ui::setRole(m_count, ui::TextRole::Muted);
    report->addWidget(m_count);
    m_bars = new DailyBars(m_report);
    report->addWidget(m_bars);
    report->addWidget(heading("By payment", m_report));
    m_paymentRows = new QVBoxLayout;
    report->addLayout(m_paymentRows);
    m_shopsHeading = heading("By shop", m_report);
    m_shopsHeading->setObjectName(QStringLiteral("shopsHeading"));
    report->addWidget(m_shopsHeading);
    m_shopRows = new QVBoxLayout;
    report->addLayout(m_shopRows);
    report->addWidget(heading("Best sellers", m_report));
    m_productRows = new QVBoxLayout;
    report->addLayout(m_productRows);
    for (QVBoxLayout* rows : {m_paymentRows, m_shopRows, m_productRows}) {
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
    }
    column->addWidget(m_report);
    column->addStretch(1);
    // Both calls come last because refresh() uses the widget pointers without checking them.
    refresh();
    load();
}

// Choosing 7 days and then 30 starts loads 1 and 2. When the answer to 1 arrives it finds m_loads
// at 2 and leaves without changing the page or emitting loadFinished(), whichever answer comes
// first. The same test guards the failures, so a late error cannot replace newer figures.
QCoro::Task<void> ReportScreen::load() {
    QPointer<ReportScreen> self(this);
    const int mine = ++m_loads;
    // An old notice goes as soon as a new attempt starts, while m_data stays and keeps the earlier
    // figures visible during the wait.
    m_failure.reset();
    refresh();
    // Copied before the wait, so that m_dataDays receives the period that was really sent.
    const int days = m_days;
    Json body = Json::object();
    body["days"] = days;
    const QString path = QStringLiteral("owner/report");
    try {
        Json reply = co_await Session::I().api().postFor(this, path, body);
        // The screen may be destroyed during the wait. self has to be tested first, since reading
        // m_loads would already touch the object.
        if (!self || mine != m_loads)
            co_return;
        m_data = std::move(reply);
        m_dataDays = days;
    } catch (const ApiError& e) {
        if (!self || mine != m_loads)
            co_return;
        m_failure = utf8Text("Reports need internet. ") + e.message();
    } catch (const std::exception& e) {
        if (!self || mine != m_loads)
            co_return;
        m_failure = utf8Text("Reports need internet. ") + QString::fromUtf8(e.what());
    }
    // The report shown stays; so the period chosen goes back to the one it is of, lest its
    // figures pass for another period's.
    if (m_failure && m_data)
        m_days = m_dataDays;
    // When the first load fails there are no figures to go back to: the chosen period stays
    // selected and the notice stands alone.
    refresh();
    Q_EMIT loadFinished();
}

void ReportScreen::refresh() {
    m_period->setSelected(m_days);
    m_share->setVisible(m_data.has_value());
    m_failureLabel->setVisible(m_failure.has_value());
    m_failureLabel->setText(m_failure.value_or(QString()));
    m_report->setVisible(m_data.has_value());
    // The widgets below sit in m_report, which has just been hidden, so they can keep their old
    // contents.
    if (!m_data)
        return;
    const Json& data = *m_data;
    const QString symbol = shop::symbolText();
    m_total->setText(money(manage::figureOf(data, "total"), symbol));
    QString line = manage::textOf(data, "count") + utf8Text(" sales");
    const double owed = manage::figureOf(data, "owed");
    if (owed > 0)
        line += utf8Text(" · ") + money(owed, symbol) + utf8Text(" still owed");
    m_count->setText(line);
    const Json& perDay = manage::listOf(data, "per_day");
    m_bars->setDays(perDay);
    m_bars->setVisible(!perDay.empty());
    fillRows(m_paymentRows, m_paymentPool, manage::listOf(data, "by_payment"), "paymentRow",
             kPaymentRow);
    const Json& shops = manage::listOf(data, "by_shop");
    const bool manyShops = shops.size() > 1;
    m_shopsHeading->setVisible(manyShops);
    // With fewer than two branches an empty list is passed instead of skipping the call; that is
    // what hides rows left from an earlier reply.
    fillRows(m_shopRows, m_shopPool, manyShops ? shops : Json::array(), "shopRow", kShopRow);
    fillRows(m_productRows, m_productPool, manage::listOf(data, "top_products"), "productRow",
             kProductRow);
}

// Entry i goes into pool row i, which also fixes its place in the layout. Five entries followed by
// three make five rows and then hide the last two. Since rows are reused, each pass has to set
// title, subtitle and amount again.
void ReportScreen::fillRows(QVBoxLayout* layout, std::vector<ui::ListRow*>& pool,
                            const Json& entries, const char* name, int kind) {
    const QString symbol = shop::symbolText();
    while (pool.size() < entries.size()) {
        // m_report owns the row as its parent; the pool holds plain pointers to it.
        auto* row = new ui::ListRow(m_report);
        row->setObjectName(QString::fromLatin1(name));
        row->setClickable(false);
        auto* amount = new QLabel(row);
        amount->setTextFormat(Qt::PlainText);
        amount->setObjectName(QStringLiteral("amount"));
        ui::setRole(amount, ui::TextRole::Body);
        row->addTrailing(amount);
        layout->addWidget(row);
        pool.push_back(row);
    }
    for (size_t i = 0; i < pool.size(); ++i) {
        ui::ListRow* row = pool[i];
        row->setVisible(i < entries.size());
        if (i >= entries.size())
            continue;
        const Json& entry = entries[i];
        // Found by the object name given when the row was made; the two names must stay equal, or
        // this is null.
        auto* amount = row->findChild<QLabel*>(QStringLiteral("amount"));
        row->setTitle(manage::textOf(entry, "name"));
        // The amount's key depends on the section: "a" for a payment, "t" for a branch or a
        // product.
        switch (kind) {
            case kPaymentRow:
                row->setSubtitle(QString());
                amount->setText(money(manage::figureOf(entry, "a"), symbol));
                break;
            case kShopRow:
                row->setSubtitle(manage::textOf(entry, "n") + utf8Text(" sales"));
                amount->setText(money(manage::figureOf(entry, "t"), symbol));
                break;
            default:
                row->setSubtitle(manage::wholeNumber(manage::figureOf(entry, "q")) +
                                 utf8Text(" sold"));
                amount->setText(money(manage::figureOf(entry, "t"), symbol));
                break;
        }
    }
}

// Works from its arguments alone, without the screen's state. For 7 days the first line reads
// "<shop name> - sales, last 7 day(s)". The line for money owed appears only when it is above
// zero.
QString ReportScreen::shareText(const Json& data, int days, const QString& shopName,
                                const QString& currencyCode) {
    // The code and a space take the place of the symbol in money(), so the shared amounts carry
    // the currency code where the page shows the symbol.
    const QString code = currencyCode + QLatin1Char(' ');
    QStringList lines;
    lines << shopName + utf8Text(" - sales, last ") + QString::number(days) + utf8Text(" day(s)");
    lines << utf8Text("Total: ") + money(manage::figureOf(data, "total"), code) +
                 utf8Text(" from ") + manage::textOf(data, "count") + utf8Text(" sales");
    const double owed = manage::figureOf(data, "owed");
    if (owed > 0)
        lines << utf8Text("Still owed: ") + money(owed, code);
    for (const Json& entry : manage::listOf(data, "by_payment"))
        lines << manage::textOf(entry, "name") + utf8Text(": ") +
                     money(manage::figureOf(entry, "a"), code);
    lines << utf8Text("Best sellers:");
    const Json& top = manage::listOf(data, "top_products");
    // At most five products are shared, while the page lists every one in the reply.
    for (size_t i = 0; i < top.size() && i < 5; ++i)
        lines << utf8Text("- ") + manage::textOf(top[i], "name") + utf8Text(": ") +
                     manage::wholeNumber(manage::figureOf(top[i], "q")) + utf8Text(" sold");
    lines << utf8Text("Corvane");
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<void> ReportScreen::share() {
    if (!m_data)
        co_return;
    // Uses m_dataDays, not m_days: while a new period is loading, m_days is already the new one
    // but the figures are still the old. The screen is not touched after the wait below, so no
    // guard against its destruction is needed.
    const QString text =
        shareText(*m_data, m_dataDays, shop::shopNameText(), shop::currencyCodeText());
    try {
        co_await Session::I().platform().shareSheet.shareText(text);
    } catch (...) {
        // A share sheet that could not open shows nothing.
        logLetGo("sharing the report");
    }
}
