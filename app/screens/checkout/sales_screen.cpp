/*
 * Shows the sales stored on this till, with a search field, period chips and a filter for sales
 * not uploaded, and offers reprint, return, retry and removal for them. The period, the filter and
 * the search text form one query; loadRows() runs it, puts the result into m_rows, and refresh()
 * and bindRow() draw the header, chips and tiles from there. The actions are coroutines started
 * from button clicks, and each one that touches the screen after a wait first checks that it still
 * exists. Actions that may have changed the stored sales finish by calling loadRows() again, so
 * m_rows is replaced whole and not edited in place. Two signals report the end of work: loaded()
 * after the newest read and actionFinished() after an action has run through.
 */
#include "screens/checkout/sales_screen.h"

#include "core/clock.h"
#include "core/failures.h"
#include "core/money.h"
#include "core/net/json_reader.h"
#include "core/receipts/receipt_file.h"
#include "core/receipts/records.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/db_reader.h"
#include "core/store/products.h"
#include "core/utf8_text.h"
#include "screens/checkout/checkout_values.h"
#include "screens/checkout/receipt_dialog.h"
#include "screens/checkout/returns.h"
#include "screens/shop_texts.h"
#include "ui/button_row.h"
#include "ui/chips.h"
#include "ui/fit_label.h"
#include "ui/flow_layout.h"
#include "ui/icons.h"
#include "ui/list_row.h"
#include "ui/page_bar.h"
#include "ui/popup.h"
#include "ui/record_list.h"
#include "ui/snack_bar.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

namespace {

using Json = SalesScreen::Json;

constexpr int kRowHeight = 64;
constexpr int kStatusIconSize = 26;
constexpr int kDetailsWidth = 420;
constexpr int kTotalPixels = 30;

using checkout::memberOf;

using checkout::textAt;

// Keeps a missing member apart from one with text, which textAt() alone does not show. Callers
// rely on this for the invoice: nullopt there means no return can be offered and the title says
// the sale has not been uploaded.
std::optional<QString> optionalText(const Json& map, const char* key) {
    if (!memberOf(map, key))
        return std::nullopt;
    return textAt(map, key);
}

// Amounts that are missing, or not finite numbers, count as 0.
double amountAt(const Json& map, const char* key) {
    const Json* v = memberOf(map, key);
    if (!v || !v->is_number())
        return 0;
    const double d = v->get<double>();
    // One infinite or NaN amount would spread through the whole sum in refresh(), so it is dropped
    // here.
    return std::isfinite(d) ? d : 0;
}

// Returns a reference, either into the map or to one shared empty array, so callers can loop
// without a null check. The map has to outlive the loop; the static array does so anyway.
const Json& listAt(const Json& map, const char* key) {
    static const Json empty = Json::array();
    const Json* v = memberOf(map, key);
    return v && v->is_array() ? *v : empty;
}

using outbox::storedMap;

using shop::symbolText;

using checkout::failureText;

// Text that is not an ISO date gives an invalid QDateTime and no exception. The caller has to test
// isValid(), as bindRow() does.
QDateTime createdAt(const Json& row) {
    return QDateTime::fromString(textAt(row, "created_at"), Qt::ISODateWithMs);
}

// Adds a plain "s" for every count but 1: "0 sales", "1 sale", "12 sales". It suits only words
// that form their plural that way.
QString plural(qsizetype n, const char* one) {
    return QString::number(n) + QLatin1Char(' ') + utf8Text(one) +
           (n == 1 ? QString() : utf8Text("s"));
}

// One sale of the list: upload state, amount and time, the summary or the upload problem,
// and the reprint and return buttons.
class SaleTile : public ui::ListRow {
public:
    // Builds an empty tile; bindRow() fills it and may fill the same tile again for another sale.
    // The setters therefore have to cover everything that differs from one sale to the next.
    explicit SaleTile(QWidget* parent) : ui::ListRow(parent) {
        setObjectName(QStringLiteral("saleTile"));
        m_icon = new QLabel(this);
        m_icon->setTextFormat(Qt::PlainText);
        m_icon->setObjectName(QStringLiteral("statusIcon"));
        m_icon->setFixedSize(kStatusIconSize, kStatusIconSize);
        setLeading(m_icon);
        // The title is rich text so that the amount can be bold, which is why fitTitle() must
        // escape both of its parts.
        titleLabel()->setTextFormat(Qt::RichText);
        // The second line gives way to the buttons and is cut with an ellipsis.
        subtitleLabel()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Both labels report their resizes to eventFilter(), because the text that fits depends on
        // a width that is known only after layout and changes with the window.
        subtitleLabel()->installEventFilter(this);
        titleLabel()->installEventFilter(this);
        m_print = iconButton("reprint", "printer", utf8Text("Reprint / share"), ui::kText);
        m_return =
            iconButton("returnItems", "keyboard-return", utf8Text("Return items"), ui::kBrand);
        // The print buttons stay in one column whether a row offers a return or not.
        QSizePolicy keep = m_return->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        m_return->setSizePolicy(keep);
    }

    // Skips the pixmap work when a tile is bound again with the status it already shows.
    void setStatus(const QString& status) {
        if (status == m_status)
            return;
        m_status = status;
        // The pending clock is the starting point, and only "done" and "error" replace it. A
        // further status needs its own branch here, or it will look like a sale still waiting.
        QString name = QStringLiteral("clock");
        QColor color = ui::kPending;
        if (status == QLatin1String("done")) {
            name = QStringLiteral("cloud-check");
            color = ui::kGood;
        } else if (status == QLatin1String("error")) {
            name = QStringLiteral("alert-circle");
            color = ui::kBad;
        }
        m_icon->setPixmap(ui::iconPixmap(name, kStatusIconSize, color, devicePixelRatioF()));
        // Leaves the status readable on the widget, since the pixmap itself does not tell which
        // one it stands for.
        m_icon->setProperty("status", status);
    }
    // The title's amount in bold; the plain text is also the row's accessible name.
    void setTitleParts(const QString& amount, const QString& rest) {
        // Both parts are kept uncut, so that fitTitle() can start again from the full text when
        // the row gets wider.
        m_amount = amount;
        m_rest = rest;
        setAccessibleName(amount + QStringLiteral("  ") + rest);
        fitTitle();
    }
    void setLine(const QString& text, bool failed) {
        // Keeps the full line for later resizes. The label may show a shortened form, while the
        // accessible description and the tooltip carry all of it.
        m_line = text;
        setSubtitleRole(failed ? ui::TextRole::Error : ui::TextRole::Muted);
        setAccessibleDescription(text);
        // A tooltip takes any text that looks like markup as rich text: the server's error
        // shows as written.
        subtitleLabel()->setToolTip(QStringLiteral("<qt>") + text.toHtmlEscaped() +
                                    QStringLiteral("</qt>"));
        elide();
    }
    QToolButton* print() const { return m_print; }
    QToolButton* returnButton() const { return m_return; }
    // Position in the screen's m_rows, or -1 until bindRow() sets it. The click handlers look the
    // sale up through it at the moment of the click.
    int index = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Fits the text again after a resize and then hands the event on to the base class, so the
        // label still handles it as usual.
        if (watched == subtitleLabel() && event->type() == QEvent::Resize)
            elide();
        if (watched == titleLabel() && event->type() == QEvent::Resize)
            fitTitle();
        return ui::ListRow::eventFilter(watched, event);
    }

private:
    QToolButton* iconButton(const char* name, const char* iconName, const QString& tip,
                            const QColor& color) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("ui", QStringLiteral("icon"));
        b->setIcon(ui::icon(QString::fromLatin1(iconName), color));
        b->setIconSize(QSize(22, 22));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setCursor(Qt::PointingHandCursor);
        ui::repolish(b);
        addTrailing(b);
        return b;
    }
    // The amount whole; the time and number after it end in an ellipsis where the row is
    // too narrow for them (the whole is the row's accessible name and in its details).
    void fitTitle() {
        // Gives the amount its full width first and cuts only the rest. In a title 300 pixels
        // wide, with 80 for the bold amount and 10 for the gap, the rest gets 210.
        QLabel* title = titleLabel();
        QString rest = m_rest;
        // Before the first layout there may be no width to measure against. The whole text is set
        // then, and the resize event brings the call that cuts it.
        if (title->width() > 0) {
            QFont bold = title->font();
            bold.setBold(true);
            const QFontMetrics plain = title->fontMetrics();
            // The amount is measured in bold because it is drawn in bold; the plain font would
            // give a wrong width. The gap measured here is the same non-breaking space and space
            // that the markup below puts after the amount.
            const int used = QFontMetrics(bold).horizontalAdvance(m_amount) +
                             plain.horizontalAdvance(QStringLiteral("\u00a0 "));
            // The space left goes below zero when the amount alone is wider than the title, and
            // qMax keeps the limit at 0.
            rest = plain.elidedText(m_rest, Qt::ElideRight, qMax(0, title->width() - used));
        }
        const QString text = QStringLiteral("<b>") + m_amount.toHtmlEscaped() +
                             QStringLiteral("</b>&nbsp; ") + rest.toHtmlEscaped();
        // Setting a label's text asks for a new layout. As this also runs from a resize event,
        // unchanged text is left alone so that one resize does not set off needless further ones.
        if (text != title->text())
            setTitle(text);
    }
    void elide() {
        // Safe to call from a resize because the subtitle's horizontal size policy is Ignored: the
        // length of the text does not feed back into the label's width.
        const int width = subtitleLabel()->width();
        const QString shown =
            width > 0 ? subtitleLabel()->fontMetrics().elidedText(m_line, Qt::ElideRight, width)
                      : m_line;
        setSubtitle(m_line.isEmpty() ? QString() : shown);
    }

    QLabel* m_icon = nullptr;
    QToolButton* m_print = nullptr;
    QToolButton* m_return = nullptr;
    QString m_status;
    QString m_line;
    QString m_amount;
    QString m_rest;
};

// Plain text matters here, as these labels show customer names, product names and upload errors.
// With Qt's automatic format, a name that looks like markup would be drawn as markup.
QLabel* label(QWidget* parent, const char* name, const QString& text = {}) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

// Builds the page from top to bottom: bar, header card, search field, chips and list. The click
// handlers start coroutines and drop the returned task; a QCoro task starts at once and runs on
// without its handle, so each one has to deal with its own errors and with the screen going away.
SalesScreen::SalesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("salesScreen"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground, true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new ui::PageBar(utf8Text(kTitle), this);
    auto* byNumber = new QPushButton(utf8Text("Return by receipt no."), bar);
    byNumber->setObjectName(QStringLiteral("returnByNumber"));
    ui::setRole(byNumber, ui::ButtonRole::Text);
    byNumber->setIcon(ui::icon(QStringLiteral("keyboard-return"), ui::kBrand));
    connect(byNumber, &QPushButton::clicked, this, [this] { returnByNumber(); });
    // Between the title and the bar's icon buttons.
    static_cast<QHBoxLayout*>(bar->layout())->insertWidget(2, byNumber);
    QToolButton* syncButton = bar->addAction(QStringLiteral("sync"), utf8Text("Sync now"));
    syncButton->setObjectName(QStringLiteral("syncNow"));
    connect(syncButton, &QToolButton::clicked, this, [this] { syncNow(); });
    column->addWidget(bar);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 12, 16, 8);
    body->setSpacing(10);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("header"));
    ui::makeCard(header);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    m_count = label(header, "count");
    ui::setRole(m_count, ui::TextRole::Muted);
    // The day's sum is large, and smaller where the page is narrow.
    m_sum = new ui::FitLabel(kTotalPixels, header);
    m_sum->setObjectName(QStringLiteral("sum"));
    left->addWidget(m_count);
    left->addWidget(m_sum);
    headerRow->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    m_upload = label(header, "uploadState");
    m_upload->setAlignment(Qt::AlignRight);
    m_lastSync = label(header, "lastSync");
    m_lastSync->setAlignment(Qt::AlignRight);
    ui::setRole(m_lastSync, ui::TextRole::Muted);
    m_retry = new QPushButton(header);
    m_retry->setObjectName(QStringLiteral("retry"));
    ui::setRole(m_retry, ui::ButtonRole::Text);
    connect(m_retry, &QPushButton::clicked, this, [this] { retry(); });
    right->addWidget(m_upload);
    right->addWidget(m_lastSync);
    right->addWidget(m_retry, 0, Qt::AlignRight);
    headerRow->addLayout(right);
    body->addWidget(header);

    m_search = new ui::TextField(this);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->lineEdit()->setObjectName(QStringLiteral("search"));
    m_search->setLeadingIcon(QStringLiteral("magnify"));
    m_search->setHint(utf8Text("Receipt number, product, customer or amount"));
    // Each change of the text starts a new load without waiting for the last one. That works
    // because loadRows() cancels the read before it.
    connect(m_search->lineEdit(), &QLineEdit::textChanged, this, [this] { load(); });
    body->addWidget(m_search);

    // The period and filter chips wrap to a second row where the page is narrow.
    auto* chipRow = new QWidget(this);
    chipRow->setObjectName(QStringLiteral("chips"));
    auto* chips = new ui::FlowLayout(chipRow, 8, 8);
    chips->setContentsMargins(0, 0, 0, 0);
    m_today = new ui::ChoiceChip(utf8Text("Today"), this);
    m_today->setObjectName(QStringLiteral("periodToday"));
    m_week = new ui::ChoiceChip(utf8Text("Last 7 days"), this);
    m_week->setObjectName(QStringLiteral("periodWeek"));
    m_all = new ui::ChoiceChip(utf8Text("All"), this);
    m_all->setObjectName(QStringLiteral("periodAll"));
    m_notUploadedChip = new ui::FilterChip(utf8Text("Not uploaded"), this);
    m_notUploadedChip->setObjectName(QStringLiteral("notUploaded"));
    connect(m_today, &QPushButton::clicked, this, [this] { setPeriod(QStringLiteral("today")); });
    connect(m_week, &QPushButton::clicked, this, [this] { setPeriod(QStringLiteral("week")); });
    connect(m_all, &QPushButton::clicked, this, [this] { setPeriod(QStringLiteral("all")); });
    // The member holds the truth and the chip only mirrors it: refresh() sets the checked state
    // from m_notUploaded once the load is through. The period chips work the same way with
    // m_period.
    connect(m_notUploadedChip, &QPushButton::clicked, this, [this] {
        m_notUploaded = !m_notUploaded;
        load();
    });
    // The casts give the list a single element type. ChoiceChip and FilterChip pointers side by
    // side would leave the loop nothing to deduce.
    for (QPushButton* chip :
         {static_cast<QPushButton*>(m_today), static_cast<QPushButton*>(m_week),
          static_cast<QPushButton*>(m_all), static_cast<QPushButton*>(m_notUploadedChip)})
        chips->addWidget(chip);
    body->addWidget(chipRow);
    column->addLayout(body);

    m_list = new ui::RecordList(
        kRowHeight,
        [this](QWidget* parent) -> QWidget* {
            auto* tile = new SaleTile(parent);
            // Returns a copy of the sale, because the actions wait for dialogs and uploads, and a
            // reload during that time replaces m_rows. A tile that is unbound, or whose index lies
            // beyond a list that has become shorter, gives nullopt and the click does nothing.
            const auto rowOf = [this, tile]() -> std::optional<Json> {
                if (tile->index < 0 || tile->index >= int(m_rows.size()))
                    return std::nullopt;
                return m_rows[size_t(tile->index)];
            };
            connect(tile, &ui::ListRow::clicked, this, [this, rowOf] {
                if (auto row = rowOf())
                    details(*row);
            });
            connect(tile->print(), &QToolButton::clicked, this, [this, rowOf] {
                if (auto row = rowOf())
                    reprint(*row);
            });
            connect(tile->returnButton(), &QToolButton::clicked, this, [this, rowOf] {
                if (auto row = rowOf())
                    openReturn(textAt(*row, "invoice"));
            });
            return tile;
        },
        [this](QWidget* row, int index) { bindRow(row, index); }, this);
    m_list->setObjectName(QStringLiteral("sales"));
    m_list->setEmptyText(utf8Text(kNoSales));
    column->addWidget(m_list, 1);

    // Comes last because a load ends in refresh() and in the list's setCount(), which need all the
    // widgets above.
    load();
}

// ---- Loading ----

void SalesScreen::setPeriod(const QString& period) {
    // The period is one of "today", "week" and "all". The first two are matched by name in
    // loadRows(), and any other value reads without a start date.
    m_period = period;
    load();
}

// Reads the sales for the current chips and search text and then redraws the page. After a failed
// read m_rows keeps what it had, so the earlier sales stay on show beneath the message, and
// loaded() is still emitted. A load that has been overtaken ends silently, without the signal.
QCoro::Task<void> SalesScreen::loadRows() {
    QPointer<SalesScreen> self(this);
    // The newest load wins: an older read still under way is stopped and never shown.
    if (m_loadCancel)
        m_loadCancel->store(true);
    // The flag has two jobs: it tells the reader to stop, and its address identifies this load.
    // Typing "a" and then "b" gives the first load flag 1 and the second flag 2; when the first
    // read returns, m_loadCancel holds flag 2, so its rows are thrown away.
    const auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_loadCancel = cancel;
    outbox::HistoryQuery query;
    const QString dayFormat = QStringLiteral("yyyy-MM-dd");
    if (m_period == QLatin1String("today"))
        query.since = Clock::today().toString(dayFormat);
    else if (m_period == QLatin1String("week"))
        query.since = Clock::now().addSecs(-kWeekSeconds).date().toString(dayFormat);
    query.notUploaded = m_notUploaded;
    query.search = m_search->text().trimmed();
    std::optional<QString> failure;
    try {
        // The job takes its own copy of the query and nothing of the screen, which may be
        // destroyed while the read is under way.
        auto job = [query](db::Database& database) { return outbox::historyRows(database, query); };
        // Named, not temporaries of the co_await expression: GCC 12 destroys those twice.
        QCoro::Task<std::vector<Json>> reading = db::read(std::move(job), cancel);
        std::vector<Json> rows = co_await std::move(reading);
        // The order matters: m_loadCancel belongs to the screen and may be read only once self has
        // shown that the screen still exists. The catch block needs the same test, since a
        // cancelled or late read may also end in an exception.
        if (!self || m_loadCancel != cancel)
            co_return;
        m_rows = std::move(rows);
    } catch (...) {
        if (!self || m_loadCancel != cancel)
            co_return;
        failure = failureText(std::current_exception());
    }
    // This load was the newest, so no read is left to cancel.
    m_loadCancel.reset();
    if (failure)
        snack(utf8Text("The sales on this till could not be read: ") + *failure);
    refresh();
    // Has to follow the change of m_rows, because bindRow() indexes that vector without a check.
    // There is no wait between the two, so no click can come in while the count and the rows
    // disagree.
    m_list->setCount(int(m_rows.size()));
    Q_EMIT loaded();
}

// Redraws the chips and the header from m_period, m_notUploaded, m_rows and the session. It reads
// no sales itself, so the count, the sum and the number of failures cover just the rows that match
// the current filters.
void SalesScreen::refresh() {
    m_today->setChecked(m_period == QLatin1String("today"));
    m_week->setChecked(m_period == QLatin1String("week"));
    m_all->setChecked(m_period == QLatin1String("all"));
    m_notUploadedChip->setChecked(m_notUploaded);

    QString periodLabel = utf8Text("Today");
    if (m_period == QLatin1String("week"))
        periodLabel = utf8Text("Last 7 days");
    else if (m_period == QLatin1String("all"))
        periodLabel = utf8Text("All on this till");
    double sum = 0;
    qsizetype failed = 0;
    for (const Json& row : m_rows) {
        sum += amountAt(row, "total");
        if (textAt(row, "status") == QLatin1String("error"))
            ++failed;
    }
    const QString symbol = symbolText();
    m_count->setText(periodLabel + utf8Text(": ") + plural(qsizetype(m_rows.size()), "sale"));
    // Rounded once, after adding up. Adding amounts such as 0.1 and 0.2 as doubles leaves a tiny
    // remainder that should not reach the display.
    m_sum->setText(money(round2(sum), symbol));

    const Session& session = Session::I();
    // This number comes from the session and not from m_rows, so the chips and the search text do
    // not change it.
    if (session.waiting() < 1) {
        m_upload->setText(utf8Text("All sales uploaded"));
        ui::setLabelTone(m_upload, ui::kGood, false);
    } else {
        m_upload->setText(QString::number(session.waiting()) + utf8Text(" waiting to upload") +
                          (session.online() ? QString() : utf8Text(" (offline)")));
        ui::setLabelTone(m_upload, ui::kPending, false);
    }
    m_lastSync->setVisible(session.lastSync().has_value());
    if (session.lastSync())
        m_lastSync->setText(utf8Text("Last sync ") +
                            session.lastSync()->toString(QStringLiteral("HH:mm")));
    // The number counts the failures among the rows loaded. The button's action, retry(), hands no
    // list of sales to the outbox.
    m_retry->setVisible(failed > 0);
    m_retry->setText(utf8Text("Retry ") + QString::number(failed) + utf8Text(" failed"));
}

// Called by the list to fill a tile. The widget must be one made by the factory in the
// constructor, since the cast is unchecked, and the index must lie inside m_rows.
void SalesScreen::bindRow(QWidget* widget, int index) {
    auto* tile = static_cast<SaleTile*>(widget);
    tile->index = index;
    const Json& row = m_rows[size_t(index)];
    const QString status = textAt(row, "status");
    tile->setStatus(status);
    const QDateTime created = createdAt(row);
    // A time that cannot be parsed is shown as it was stored, so the row still says something
    // about when the sale was made.
    QString when = created.isValid()
                       ? QLocale(QLocale::English).toString(created, QStringLiteral("d MMM, HH:mm"))
                       : textAt(row, "created_at");
    const std::optional<QString> invoice = optionalText(row, "invoice");
    if (invoice)
        when += utf8Text(" · ") + *invoice;
    tile->setTitleParts(money(amountAt(row, "total"), symbolText()), when);
    const bool failed = status == QLatin1String("error");
    // A failed sale shows its upload error in place of its items.
    tile->setLine(failed ? textAt(row, "error") : summary(row), failed);
    // A return is looked up by invoice number, so being uploaded is not enough; the number has to
    // be there as well.
    tile->returnButton()->setVisible(status == QLatin1String("done") && invoice.has_value());
}

// ---- Records ----

QString SalesScreen::summary(const Json& row) {
    try {
        const std::optional<Json> receipt = storedMap(row, "receipt");
        // The tests run in this order for a reason: the JSON library's const operator[] requires
        // the key to exist.
        if (!receipt || !memberOf(*receipt, "lines") || !(*receipt)["lines"].is_array())
            return {};
        QStringList lines;
        for (const Json& line : (*receipt)["lines"])
            lines << ReceiptFile::quantityText(amountAt(line, "qty")) + utf8Text("× ") +
                         textAt(line, "name");
        QString out;
        const QString customer = textAt(*receipt, "customer");
        if (!customer.isEmpty())
            out = customer + utf8Text(" · ");
        // mid() takes what there is when fewer than three lines exist.
        out += lines.mid(0, 3).join(utf8Text(", "));
        if (lines.size() > 3)
            out += utf8Text(" +") + QString::number(lines.size() - 3) + utf8Text(" more");
        return out;
    } catch (...) {
        return {};
    }
}

// Gives the receipt to show or print. The stored one is preferred; without it, the receipt is
// rebuilt from the sale's stored body, and without that either the result is nullopt and the
// callers stop quietly. The row itself is not changed.
std::optional<Json> SalesScreen::receiptOf(const Json& row) {
    std::optional<Json> receipt = storedMap(row, "receipt");
    if (!receipt) {
        const std::optional<Json> sale = storedMap(row, "body");
        if (!sale)
            return std::nullopt;
        ShopFacts shop;
        try {
            // If this throws, the assignment does not take place and shop keeps its default
            // values, to which the handler adds the cashier.
            shop = ShopFacts::fromSession();
        } catch (...) {
            // Bootstrap data of the wrong shape: the receipt goes without the shop's facts.
            shop.cashier = Session::I().cashier();
        }
        const ProductNameLookup productName = [](const QString& xid) {
            return products::nameOf(LocalDb::open(), xid);
        };
        const Json* total = memberOf(row, "total");
        // Stays empty when the row has no numeric total, so the rebuilding can tell an unknown
        // total from one of 0. amountAt() would merge the two.
        std::optional<double> rowTotal;
        if (total && total->is_number())
            rowTotal = total->get<double>();
        receipt = rebuiltReceipt(*sale, textAt(row, "created_at"), rowTotal, productName, shop);
    }
    // Done for stored and rebuilt receipts alike, because the invoice number is taken from the row
    // as it is now.
    markUploaded(*receipt, optionalText(row, "invoice"));
    return receipt;
}

// ---- Actions ----

QCoro::Task<void> SalesScreen::details(Json row) {
    QPointer<SalesScreen> self(this);
    try {
        const std::optional<Json> receipt = receiptOf(row);
        if (!receipt)
            co_return;
        const std::optional<QString> invoice = optionalText(row, "invoice");
        const QString status = textAt(row, "status");
        // The title uses the best identification there is: the invoice number, else the receipt's
        // own reference, else just the note that the sale is not uploaded.
        QString title = utf8Text("Sale (not uploaded yet)");
        if (invoice)
            title = utf8Text("Sale ") + *invoice;
        else if (memberOf(*receipt, "ref"))
            title =
                utf8Text("Sale ref ") + textAt(*receipt, "ref") + utf8Text(" (not uploaded yet)");

        auto* dialog = new ui::Dialog(this, title);
        dialog->setObjectName(QStringLiteral("saleDetails"));
        dialog->setContentWidth(kDetailsWidth);
        auto* scroll = new QScrollArea(dialog->panel());
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget(scroll);
        content->setObjectName(QStringLiteral("detailsContent"));
        auto* lines = new QVBoxLayout(content);
        lines->setContentsMargins(0, 0, 8, 0);
        lines->setSpacing(6);
        QString when = textAt(*receipt, "date");
        const QString customer = textAt(*receipt, "customer");
        if (!customer.isEmpty())
            when += utf8Text(" · ") + customer;
        QLabel* date = label(content, "detailsDate", when);
        ui::setRole(date, ui::TextRole::Muted);
        // A long customer name takes a second line rather than widening the dialog.
        date->setWordWrap(true);
        lines->addWidget(date);
        const QString symbol = symbolText();
        // Adds one line with a text on the left and an amount on the right, shared by items, total
        // and payments. It captures locals by reference, which holds because it is used only
        // before the first co_await. The Display role picks the large amount label and is meant
        // for the total.
        const auto figure = [&](const char* name, const QString& left, double amount,
                                ui::TextRole role) {
            auto* line = new QWidget(content);
            line->setObjectName(QString::fromLatin1(name));
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            QLabel* l = label(line, "label", left);
            ui::setRole(l, role);
            QLabel* r = nullptr;
            if (role == ui::TextRole::Display) {
                // The total is large, and smaller where the dialog is narrow.
                auto* fit = new ui::FitLabel(kTotalPixels, line);
                fit->setObjectName(QStringLiteral("amount"));
                fit->setText(money(amount, symbol));
                r = fit;
            } else {
                r = label(line, "amount", money(amount, symbol));
            }
            l->setWordWrap(true);
            h->addWidget(l, 1);
            h->addWidget(r, 0, Qt::AlignRight | Qt::AlignTop);
            lines->addWidget(line);
        };
        for (const Json& line : listAt(*receipt, "lines"))
            figure("detailsLine",
                   ReceiptFile::quantityText(amountAt(line, "qty")) + utf8Text(" × ") +
                       textAt(line, "name"),
                   amountAt(line, "total"), ui::TextRole::Body);
        auto* divider = new QFrame(content);
        divider->setFrameShape(QFrame::HLine);
        lines->addWidget(divider);
        figure("detailsTotal", utf8Text("Total"), amountAt(*receipt, "total"),
               ui::TextRole::Display);
        for (const Json& p : listAt(*receipt, "payments"))
            figure("detailsPayment", textAt(p, "name"), amountAt(p, "amount"), ui::TextRole::Muted);
        if (status == QLatin1String("error")) {
            QLabel* problem = label(content, "uploadProblem",
                                    utf8Text("Upload problem: ") + textAt(row, "error"));
            problem->setWordWrap(true);
            ui::setRole(problem, ui::TextRole::Error);
            lines->addWidget(problem);
        } else if (status != QLatin1String("done")) {
            QLabel* waiting = label(content, "waitingNote",
                                    utf8Text("Waiting to upload. It can be returned once it has "
                                             "uploaded."));
            waiting->setWordWrap(true);
            ui::setLabelTone(waiting, ui::kPending, false);
            lines->addWidget(waiting);
        }
        lines->addStretch(1);
        // The content gets its layout and children before it is handed over, as QScrollArea
        // expects; the scroll area then owns it.
        scroll->setWidget(content);
        dialog->content()->addWidget(scroll);

        // Starts as false, so if the rights cannot be read the remove button is left out and the
        // rest of the dialog still works.
        bool mayRemove = false;
        try {
            mayRemove = Session::I().can(QStringLiteral("admin"));
        } catch (...) {
            logLetGo("reading the cashier's rights");
        }
        // The buttons stand one above the other where the window is too narrow for them side
        // by side.
        auto* buttons = new ui::ButtonRow(dialog->panel());
        buttons->setObjectName(QStringLiteral("detailsButtons"));
        // Each button closes the dialog with a short word as its answer, and the chain after the
        // wait matches those words. A new button needs a branch there too. The answer is captured
        // as a bare pointer, so it has to be a string literal.
        const auto button = [dialog, buttons](const QString& text, ui::ButtonRole role,
                                              const char* answer, const char* name) {
            auto* b = new QPushButton(text, buttons);
            b->setObjectName(QString::fromLatin1(name));
            ui::setRole(b, role);
            QObject::connect(b, &QPushButton::clicked, dialog, [dialog, answer] {
                dialog->finish(QVariant(QString::fromLatin1(answer)));
            });
            buttons->addButton(b);
            return b;
        };
        if (status == QLatin1String("done") && invoice)
            button(utf8Text("Return items"), ui::ButtonRole::Text, "return", "detailsReturn")
                ->setIcon(ui::icon(QStringLiteral("keyboard-return"), ui::kBrand));
        if (status == QLatin1String("error") && mayRemove)
            button(utf8Text("Remove sale"), ui::ButtonRole::Danger, "remove", "detailsRemove");
        if (status == QLatin1String("error"))
            button(utf8Text("Try upload again"), ui::ButtonRole::Text, "retry", "detailsRetry");
        QPushButton* again = button(utf8Text("Reprint / share"), ui::ButtonRole::Filled, "reprint",
                                    "detailsReprint");
        again->setMinimumWidth(96);
        again->setIcon(ui::icon(QStringLiteral("printer"), ui::kOnBrand));
        dialog->content()->addWidget(buttons);
        dialog->open();
        const std::optional<QString> choice = co_await dialog->answer<QString>();
        // No answer means that none of the buttons was chosen. The screen may also have gone while
        // the dialog was open, and then no action may start on it.
        if (!self || !choice)
            co_return;
        if (*choice == QLatin1String("return"))
            co_await openReturn(*invoice);
        else if (*choice == QLatin1String("remove"))
            co_await remove(row);
        else if (*choice == QLatin1String("retry"))
            co_await retry();
        else if (*choice == QLatin1String("reprint"))
            co_await reprint(row);
    } catch (...) {
        // A dialog that cannot be made leaves the list as it is.
        logLetGo("the sale's actions");
    }
}

// Needs no check of the screen after the wait, since nothing of it is used once the dialog has
// returned. A row without a receipt ends without a message.
QCoro::Task<void> SalesScreen::reprint(Json row) {
    try {
        std::optional<Json> receipt = receiptOf(row);
        if (!receipt)
            co_return;
        co_await ReceiptDialog::open(this, std::move(*receipt), 0, true);
    } catch (...) {
        logLetGo("reprinting a receipt");
    }
}

// Puts refused sales back in the queue, uploads and reloads. The steps are caught separately: if
// the first fails the user is told, and the sync still runs for whatever else is waiting.
QCoro::Task<void> SalesScreen::retry() {
    QPointer<SalesScreen> self(this);
    try {
        outbox::retryRefused(LocalDb::open());
    } catch (...) {
        snack(utf8Text("The failed sales could not be sent back: ") +
              failureText(std::current_exception()));
    }
    try {
        // Counts before the sync, so that the session's number takes in the sales just sent back.
        Session::I().countWaiting();
        co_await Session::I().sync();
    } catch (...) {
        logLetGo("syncing the sales sent back");
    }
    // The sync may take long enough for the screen to be closed, and loadRows() starts by reading
    // members.
    if (!self)
        co_return;
    co_await loadRows();
    if (self)
        Q_EMIT actionFinished();
}

// Deletes a failed sale from the till after a confirmation. Declining ends without a message or
// signal; otherwise the list is reloaded and the outcome shown, whether the removal worked or not.
QCoro::Task<void> SalesScreen::remove(Json row) {
    QPointer<SalesScreen> self(this);
    const QString title = utf8Text("Remove this sale?");
    const QString message = utf8Text(
        "This sale never reached your online account. Removing it deletes it from this till "
        "only and puts the items back in stock here.\n\nThis cannot be undone.");
    const QString yes = utf8Text("Remove sale");
    const QString no = utf8Text("Keep");
    const bool sure = co_await ui::confirm(this, title, message, yes, no, true);
    if (!self || !sure)
        co_return;
    // Stays 0 when nothing was deleted without an error being raised, and the user then reads
    // kKept in place of kRemoved.
    int removed = 0;
    std::optional<QString> failure;
    {
        // An upload that carries the sale may book it at the server any moment: wait for it
        // to end and decide on the row as it then is.
        const AsyncLock::Held uploads = co_await Session::I().holdUploads();
        if (!self)
            co_return;
        try {
            removed = outbox::removeFailed(LocalDb::open(), row);
        } catch (const std::invalid_argument& e) {
            // The text of this exception type goes to the user as it stands, while the handler
            // below wraps other errors in a general message.
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = utf8Text(kRemoveFailed).arg(failureText(std::current_exception()));
        }
    }
    try {
        Session::I().countWaiting();
    } catch (...) {
        logLetGo("counting the waiting sales");
    }
    co_await loadRows();
    if (!self)
        co_return;
    snack(failure ? *failure : removed > 0 ? utf8Text(kRemoved) : utf8Text(kKept));
    Q_EMIT actionFinished();
}

// Shared by the tile's button, the details dialog and the search by number. Its ends all emit
// actionFinished() unless the screen has gone. The invoice is taken by value because the caller's
// string may not last through the waits.
QCoro::Task<void> SalesScreen::openReturn(QString invoice) {
    QPointer<SalesScreen> self(this);
    // Tested before the dialog opens, so the cashier learns at once that a return needs a
    // connection.
    if (!Session::I().online()) {
        snack(utf8Text(kReturnOffline));
        Q_EMIT actionFinished();
        co_return;
    }
    const bool saved = co_await ReturnDialog::open(this, invoice);
    if (!self)
        co_return;
    if (saved) {
        snack(utf8Text(kReturnSaved));
        try {
            co_await Session::I().sync();
        } catch (...) {
            // A failed sync does not undo the return, which has been saved by then; the reload
            // still follows.
            logLetGo("syncing a saved return");
        }
        if (!self)
            co_return;
        co_await loadRows();
        if (!self)
            co_return;
    }
    Q_EMIT actionFinished();
}

// Asks for a number and leaves the rest to openReturn(), which also emits the signal. Cancelling,
// or entering only spaces, ends without either.
QCoro::Task<void> SalesScreen::returnByNumber() {
    QPointer<SalesScreen> self(this);
    ui::TextQuestion question;
    question.title = utf8Text("Return items");
    question.label = utf8Text("Receipt / invoice number");
    question.hint = utf8Text("e.g. SALE-120");
    question.confirmText = utf8Text("Find sale");
    question.cancelText = utf8Text("Cancel");
    const std::optional<QString> answer = co_await ui::askText(this, question);
    if (!self || !answer)
        co_return;
    const QString number = answer->trimmed();
    if (number.isEmpty())
        co_return;
    co_await openReturn(number);
}

// Reloads even when the sync fails, so the header shows the session's present state and some sales
// may have gone up before the error.
QCoro::Task<void> SalesScreen::syncNow() {
    QPointer<SalesScreen> self(this);
    try {
        co_await Session::I().sync();
    } catch (...) {
        logLetGo("syncing now");
    }
    if (!self)
        co_return;
    co_await loadRows();
    if (self)
        Q_EMIT actionFinished();
}

void SalesScreen::snack(const QString& text) {
    ui::SnackOptions options;
    options.floating = true;
    ui::showSnack(this, text, options);
}
