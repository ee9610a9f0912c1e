/*
 * Shows the owner's day at a glance: a greeting, a grid of figure cards, a grid of tiles that open
 * other pages, and the best sellers. load() posts for today's figures and keeps the last good
 * reply in m_data; refresh() turns that into cards and rows, and placeGrids() gives cards and
 * tiles their cells and heights. A failed load keeps the earlier reply and adds a notice. Placing
 * depends on the width, so it runs again when the page or its canvas is resized and when the
 * number of cards changes. After a tile's page has ended, the figures are loaded again.
 */
#include "screens/manage/manage_screen.h"

#include "core/clock.h"
#include "core/failures.h"
#include "core/money.h"
#include "core/net/api.h"
#include "core/session/session.h"
#include "core/utf8_text.h"
#include "screens/manage/back_office_screen.h"
#include "screens/manage/manage_people.h"
#include "screens/manage/manage_products.h"
#include "screens/manage/manage_report.h"
#include "screens/manage/row_values.h"
#include "screens/settings/till_session_entry.h"
#include "screens/shop_texts.h"
#include "ui/fit_label.h"
#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/list_row.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/theme.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

using manage::Json;

constexpr int kIconBox = 36;
constexpr int kIconInBox = 20;
constexpr int kIconBoxRadius = 10;
constexpr int kGridSpacing = 12;
constexpr int kPageMargin = 16;
// Width divided by height: a wide-layout card 190 across aims at a height of 100, a narrow-layout
// one reaches 100 at 145 across. placeGrids() lets a card grow taller when its content needs it.
constexpr double kCardRatioWide = 1.9;
constexpr double kCardRatioNarrow = 1.45;
constexpr int kValuePixels = 26;

// The small rounded square, tinted with the colour, that carries an icon.
class IconBox : public QWidget {
public:
    IconBox(const QString& icon, const QColor& color, QWidget* parent)
        : QWidget(parent), m_icon(icon), m_color(color) {
        setObjectName(QStringLiteral("iconBox"));
        setFixedSize(kIconBox, kIconBox);
        // The name is also kept as a property, readable from outside; painting uses m_icon, so
        // set() has to change both.
        setProperty("icon", icon);
    }
    void set(const QString& icon, const QColor& color) {
        m_icon = icon;
        m_color = color;
        setProperty("icon", icon);
        // The box paints itself, so without this the old icon would stay until something else
        // caused a repaint.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The alpha is set on a copy, because the icon below is drawn in the full colour.
        QColor tint = m_color;
        tint.setAlphaF(0.12);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kIconBoxRadius, kIconBoxRadius);
        p.fillPath(path, tint);
        // The pixmap is asked for at the screen's pixel ratio and drawn into a 20-pixel square,
        // placed (36 - 20) / 2 = 8 pixels from each edge.
        const QPixmap pixmap = ui::iconPixmap(m_icon, kIconInBox, m_color, devicePixelRatioF());
        const int offset = (kIconBox - kIconInBox) / 2;
        p.drawPixmap(QRect(offset, offset, kIconInBox, kIconInBox), pixmap);
    }

private:
    QString m_icon;
    QColor m_color;
};

// A title or subtitle of a tile on at most two lines: what does not fit ends the second line
// in an ellipsis, and the whole text is in the tooltip.
class TwoLines : public QLabel {
public:
    // m_full holds the whole text because the label's own text may be the shortened one. Measuring
    // and cutting start from m_full, so text that was cut comes back when the tile widens.
    TwoLines(const QString& text, QWidget* parent) : QLabel(parent), m_full(text) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        // Lets the layout make the label narrower than its words would otherwise ask for.
        setMinimumWidth(1);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A different font moves the line breaks and changes the height of two lines, so the
        // earlier fit no longer holds.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            fit();
    }
    // Never more than the two lines shown, before the first fit too.
    int heightForWidth(int width) const override {
        // Despite its name, lines below is a height in pixels. The whole text is wrapped in a
        // rectangle too tall to limit it, and the result is capped: with a line spacing of 16, a
        // text measuring 48 answers 16 * 2 + 2 = 34. Measuring m_full keeps the answer independent
        // of what the last fit() left in the label.
        const int room = std::max(1, width - 2 * margin() - 1);
        const int lines = fontMetrics()
                              .boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, m_full)
                              .height();
        return std::min(lines, fontMetrics().lineSpacing() * 2 + 2);
    }

private:
    // Breaks the text into its first two lines at the present width. When the second line reaches
    // the end, the text is shown unchanged. Otherwise the first line is kept, a line feed fixes
    // the break, and everything after it is shortened to one line with an ellipsis.
    void fit() {
        setMaximumHeight(fontMetrics().lineSpacing() * 2 + 2);
        const int width = std::max(1, contentsRect().width() - 2 * margin() - 1);
        QString shown = m_full;
        QTextLayout layout(m_full, font());
        layout.beginLayout();
        QTextLine first = layout.createLine();
        if (first.isValid()) {
            first.setLineWidth(width);
            QTextLine second = layout.createLine();
            if (second.isValid()) {
                second.setLineWidth(width);
                const int firstEnd = first.textStart() + first.textLength();
                // True when text remains after the second line. Both values are positions in
                // m_full, so they can be compared directly.
                if (second.textStart() + second.textLength() < m_full.size())
                    shown = m_full.left(firstEnd).trimmed() + QLatin1Char('\n') +
                            fontMetrics().elidedText(m_full.mid(firstEnd).trimmed(), Qt::ElideRight,
                                                     width);
            }
        }
        layout.endLayout();
        // Setting the text tells the layout that the size may have changed, which can lead to
        // another resize and back here; leaving equal text alone ends that circle.
        if (text() != shown)
            setText(shown);
        // The tooltip is cleared when the whole text is visible, for instance after the tile has
        // widened.
        setToolTip(shown == m_full ? QString() : m_full);
    }

    QString m_full;
};

class FigureCardView : public QFrame {
public:
    explicit FigureCardView(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("figureCard"));
        ui::makeCard(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(2);
        box = new IconBox(QString(), ui::kBrand, this);
        column->addWidget(box);
        label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("figureLabel"));
        ui::setRole(label, ui::TextRole::Small);
        label->setMinimumWidth(1);
        column->addWidget(label);
        value = new ui::FitLabel(kValuePixels, this);
        value->setObjectName(QStringLiteral("figureValue"));
        value->setMinimumSize(1, kValuePixels + 8);
        column->addWidget(value);
        note = new QLabel(this);
        note->setTextFormat(Qt::PlainText);
        note->setObjectName(QStringLiteral("figureNote"));
        ui::setRole(note, ui::TextRole::Small);
        column->addWidget(note);
        column->addStretch(1);
    }
    void set(const FigureCard& card) {
        box->set(card.icon, card.color);
        // Kept whole for resizeEvent(), since the label receives a version cut to its present
        // width. Before the first layout that width is provisional, and the resize that follows
        // corrects the cut.
        fullLabel = card.label;
        label->setText(label->fontMetrics().elidedText(card.label, Qt::ElideRight,
                                                       std::max(1, label->width())));
        label->setToolTip(card.label);
        value->setText(card.value);
        // Most cards come without a note, and a card object can be given different figures on the
        // next refresh, so visibility is set each time.
        note->setVisible(card.note.has_value());
        if (card.note) {
            note->setText(*card.note);
            // The colour follows the note's first character: the up triangle that trendNote()
            // writes for a rise or no change, otherwise the falling colour. A different arrow
            // there needs the same change here.
            ui::setTextColor(note,
                             card.note->startsWith(QChar(0x25B2)) ? ui::kTrendUp : ui::kTrendDown);
        }
    }

    IconBox* box = nullptr;
    QLabel* label = nullptr;
    ui::FitLabel* value = nullptr;
    QLabel* note = nullptr;
    QString fullLabel;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QFrame::resizeEvent(event);
        // Cuts from fullLabel again; cutting the text already shown could not bring letters back
        // when the card widens.
        label->setText(label->fontMetrics().elidedText(fullLabel, Qt::ElideRight,
                                                       std::max(1, label->width())));
    }
};

// The height a tile's content needs at a width: its texts wrap, so the height follows it.
int neededHeight(const QWidget* tile, int width) {
    QLayout* layout = tile->layout();
    if (!layout)
        return tile->minimumSizeHint().height();
    // The width is the one the tile is about to get, not the one it has, so heights can be worked
    // out before the grid has moved anything.
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                       : layout->totalMinimumSize().height();
}

}  // namespace

// ---- Tiles ----

ManageTile::ManageTile(ToolEntry entry, QWidget* parent)
    : QFrame(parent), m_entry(std::move(entry)) {
    setObjectName(QStringLiteral("manageTile"));
    ui::makeCard(this);
    setCursor(Qt::PointingHandCursor);
    // Makes the tile reachable by Tab as well as by a click, so that keyPressEvent() receives the
    // keys.
    setFocusPolicy(Qt::StrongFocus);
    // The frame has no text of its own for a screen reader; the title is in a child label.
    setAccessibleName(m_entry.title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(4);
    column->addWidget(new IconBox(m_entry.icon, ui::kBrand, this));
    // The stretch takes up spare height between icon and texts, so in tiles of equal height the
    // texts line up with the bottom edge.
    column->addStretch(1);
    auto* title = new TwoLines(m_entry.title, this);
    title->setObjectName(QStringLiteral("tileTitle"));
    ui::setRole(title, ui::TextRole::Title);
    auto* subtitle = new TwoLines(m_entry.subtitle, this);
    subtitle->setObjectName(QStringLiteral("tileSubtitle"));
    ui::setRole(subtitle, ui::TextRole::Small);
    column->addWidget(title);
    column->addWidget(subtitle);
}

void ManageTile::mouseReleaseEvent(QMouseEvent* event) {
    // The release must happen over the tile: pressing, sliding off and letting go opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        Q_EMIT activated();
    QFrame::mouseReleaseEvent(event);
}

void ManageTile::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        Q_EMIT activated();
        // Returning without the base class leaves the event accepted, so the key does not travel
        // on to the parent.
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- The dashboard ----

ManageScreen::ManageScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("manageScreen"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new ui::PageBar(utf8Text("Manage business"), this);
    // Pulling the page down refreshes on a touch screen; here a button and F5 do.
    QToolButton* reload = bar->addAction(QStringLiteral("refresh"), utf8Text("Refresh"));
    reload->setObjectName(QStringLiteral("refresh"));
    connect(reload, &QToolButton::clicked, this, [this] { load(); });
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 acts only while the focus is on this page or one of its children.
    f5->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f5, &QShortcut::activated, this, [this] { load(); });
    outer->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("manageScroll"));
    ui::enableDragScroll(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto* canvas = new QWidget(scroll);
    m_canvas = canvas;
    // The scroll bar can narrow the canvas while the page keeps its size. resizeEvent() would miss
    // that, so eventFilter() watches the canvas.
    canvas->installEventFilter(this);
    auto* column = new QVBoxLayout(canvas);
    column->setContentsMargins(kPageMargin, 12, kPageMargin, 24);
    column->setSpacing(kGridSpacing);
    scroll->setWidget(canvas);

    m_greeting = new QLabel(canvas);
    m_greeting->setTextFormat(Qt::PlainText);
    m_greeting->setObjectName(QStringLiteral("greeting"));
    ui::setRole(m_greeting, ui::TextRole::Small);
    column->addWidget(m_greeting);
    // The variable can share its name with the namespace because a name before :: is looked up
    // among namespaces and types, not variables.
    auto* shop = new QLabel(shop::shopNameText(), canvas);
    shop->setTextFormat(Qt::PlainText);
    shop->setObjectName(QStringLiteral("shopName"));
    ui::setRole(shop, ui::TextRole::Headline);
    // A long shop name takes a second line instead of widening the page.
    shop->setWordWrap(true);
    column->addWidget(shop);
    auto* today = new QLabel(utf8Text("Today · pull down to refresh"), canvas);
    today->setTextFormat(Qt::PlainText);
    today->setObjectName(QStringLiteral("todayLine"));
    ui::setRole(today, ui::TextRole::Muted);
    column->addWidget(today);

    m_errorLabel = new QLabel(canvas);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    m_errorLabel->setWordWrap(true);
    ui::setNoticeRole(m_errorLabel);
    column->addWidget(m_errorLabel);

    m_cardGrid = new QGridLayout;
    m_cardGrid->setSpacing(kGridSpacing);
    column->addLayout(m_cardGrid);

    auto* heading = new QLabel(utf8Text("Run your business"), canvas);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("tilesHeading"));
    ui::setRole(heading, ui::TextRole::Title);
    column->addWidget(heading);
    m_tileGrid = new QGridLayout;
    m_tileGrid->setSpacing(kGridSpacing);
    column->addLayout(m_tileGrid);
    // The tiles are made once, here; refresh() leaves them alone. Their order in the list is their
    // order in the grid.
    for (const ToolEntry& entry : tiles()) {
        auto* tile = new ManageTile(entry, canvas);
        connect(tile, &ManageTile::activated, this, [this, tile] { openTile(tile->entry()); });
        m_tiles.append(tile);
    }

    m_bestPanel = new QFrame(canvas);
    m_bestPanel->setObjectName(QStringLiteral("bestSellers"));
    ui::makeCard(m_bestPanel);
    auto* best = new QVBoxLayout(m_bestPanel);
    best->setContentsMargins(12, 10, 12, 10);
    auto* bestHeading = new QLabel(utf8Text("Best sellers today"), m_bestPanel);
    bestHeading->setTextFormat(Qt::PlainText);
    ui::setRole(bestHeading, ui::TextRole::Title);
    best->addWidget(bestHeading);
    m_bestRows = new QVBoxLayout;
    m_bestRows->setSpacing(0);
    best->addLayout(m_bestRows);
    column->addWidget(m_bestPanel);
    column->addStretch(1);

    // The order matters: there are no cards yet, so this places the tiles alone. refresh() then
    // makes the first cards from an empty reply and, as their number has changed, places both
    // grids again. load() brings the real figures later.
    placeGrids();
    refresh();
    load();
}

// The day turns at 12 and 17: at hour 16 a cashier entered as "First Last" gets "GOOD AFTERNOON,
// FIRST". value(0) yields an empty string for an empty name, where plain indexing would go out of
// range.
QString ManageScreen::greeting(int hour, const QString& cashier) {
    const QString word = hour < 12   ? utf8Text("Good morning")
                         : hour < 17 ? utf8Text("Good afternoon")
                                     : utf8Text("Good evening");
    const QString first = cashier.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
    return word.toUpper() + utf8Text(", ") + first.toUpper();
}

// The arrow alone carries the direction, so the number is written without its sign: -12 becomes a
// down triangle and "12% vs yesterday". Zero counts as up. Without a number in the reply the card
// has no note.
std::optional<QString> ManageScreen::trendNote(const Json& data) {
    const std::optional<double> change = manage::numberOf(data, "change_percent");
    if (!change)
        return std::nullopt;
    const QString arrow = *change >= 0 ? QString(QChar(0x25B2)) : QString(QChar(0x25BC));
    return arrow + QLatin1Char(' ') + manage::wholeNumber(std::fabs(*change)) +
           utf8Text("% vs yesterday");
}

// Five fixed cards come first, then one for each payment mode, so the number of cards can differ
// between replies and refresh() has to allow for it. Missing figures fall back to zero, which also
// makes this usable before the first reply.
std::vector<FigureCard> ManageScreen::figures(const Json& data, const QString& symbol) {
    // The key is checked first because reading a missing key from a const JSON object is
    // undefined. Without "today" a null value takes its place and the fallbacks below apply.
    const Json today = data.is_object() && data.contains("today") ? data["today"] : Json();
    std::vector<FigureCard> cards;
    cards.push_back({QStringLiteral("wallet"), ui::kBrand, utf8Text("Sales today"),
                     money(manage::numberOf(today, "total").value_or(0.0), symbol),
                     trendNote(data)});
    cards.push_back({QStringLiteral("cart"), ui::kFigureBlue, utf8Text("Sales made"),
                     manage::has(today, "count") ? manage::textOf(today, "count") : utf8Text("0"),
                     std::nullopt});
    cards.push_back({QStringLiteral("clock"), ui::kFigureAmber, utf8Text("Owed to you"),
                     money(manage::numberOf(data, "outstanding_credit").value_or(0.0), symbol),
                     std::nullopt});
    cards.push_back({QStringLiteral("package-variant"), ui::kFigureRose, utf8Text("Low stock"),
                     manage::wholeNumber(manage::numberOf(data, "low_stock_count").value_or(0.0)) +
                         utf8Text(" items"),
                     std::nullopt});
    cards.push_back(
        {QStringLiteral("cash"), ui::kFigureGreen, utf8Text("Open tills"),
         manage::has(data, "open_tills") ? manage::textOf(data, "open_tills") : utf8Text("0"),
         std::nullopt});
    for (const Json& mode : manage::listOf(data, "payments_by_mode")) {
        // Both the name and the amount accept a second key: {"mode": "cash", "total": 40} gives a
        // card "cash" with 40, while "name" and "amount" win when they are there.
        const QString name =
            manage::has(mode, "name") ? manage::textOf(mode, "name") : manage::textOf(mode, "mode");
        const double amount = manage::numberOf(mode, "amount")
                                  .value_or(manage::numberOf(mode, "total").value_or(0.0));
        cards.push_back({QStringLiteral("cash-multiple"), ui::kFigureViolet, name,
                         money(amount, symbol), std::nullopt});
    }
    return cards;
}

QList<ToolEntry> ManageScreen::tiles() {
    // Each entry carries a function instead of a page, so a page is built when its tile is opened,
    // afresh each time. The casts give the lambdas QWidget* as their return type instead of the
    // concrete class.
    QList<ToolEntry> entries = {
        {QStringLiteral("view-dashboard"), utf8Text("Back office"),
         utf8Text("Everything from the website: reports, settings, staff"),
         [] { return static_cast<QWidget*>(new BackOfficeScreen(utf8Text("/admin/dashboard"))); }},
        {QStringLiteral("package-variant"), utf8Text("Products & stock"),
         utf8Text("Add, edit prices, photos, stock"),
         [] { return static_cast<QWidget*>(new ProductsScreen(false)); }},
        {QStringLiteral("alert"), utf8Text("Low stock"), utf8Text("Reorder list"),
         [] { return static_cast<QWidget*>(new ProductsScreen(true)); }},
        {QStringLiteral("chart-bar"), utf8Text("Reports"),
         utf8Text("Sales, payments, best sellers"),
         [] { return static_cast<QWidget*>(new ReportScreen); }},
        {QStringLiteral("cash"), utf8Text("Open / close till"),
         utf8Text("Cash count, cash in and out, end-of-day report"),
         [] { return makeTillSessionPage(); }},
        {QStringLiteral("account-multiple"), utf8Text("Customers"), utf8Text("Who owes you"),
         [] { return static_cast<QWidget*>(new CustomersScreen); }},
        {QStringLiteral("account-card-details"), utf8Text("Staff & devices"),
         utf8Text("Till PINs, devices"), [] { return static_cast<QWidget*>(new StaffScreen); }},
    };
    // The business tools follow the fixed entries and become tiles in the same way.
    entries.append(businessTools());
    return entries;
}

QCoro::Task<void> ManageScreen::load() {
    QPointer<ManageScreen> self(this);
    // Loads can overlap, for instance when Refresh is pressed twice or a page closes while a
    // request is running. The number taken here lets an older answer or error recognise that it is
    // out of date and leave.
    const int mine = ++m_loads;
    const QString path = QStringLiteral("dashboard-today");
    try {
        Json reply = co_await Session::I().api().postFor(this, path);
        // Only the reply to the latest request counts.
        if (!self || mine != m_loads)
            co_return;
        m_data = std::move(reply);
        // The notice goes only with a good reply. It is not cleared when a load starts, so it
        // stays up during a retry.
        m_error.reset();
    } catch (const ApiError& e) {
        if (!self || mine != m_loads)
            co_return;
        // m_data is left as it was, so refresh() goes on showing the last good figures below the
        // notice.
        m_error = e.message();
    } catch (const std::exception& e) {
        if (!self || mine != m_loads)
            co_return;
        m_error = QString::fromUtf8(e.what());
    }
    refresh();
    Q_EMIT loadFinished();
}

// The entry is taken by value so that the coroutine owns its copy across the wait. Without a
// navigator or a function to open, nothing happens, and no load follows.
QCoro::Task<void> ManageScreen::openTile(ToolEntry entry) {
    QPointer<ManageScreen> self(this);
    ui::Navigator* nav = ui::Navigator::of(this);
    if (!nav || !entry.open)
        co_return;
    // The page's answer is not used. An exception is logged and goes no further, so the figures
    // are loaded again after a failure as well.
    try {
        co_await nav->push<bool>(entry.open());
    } catch (...) {
        logLetGo("a page opened from the manage screen");
    }
    // Whatever the page answered, the figures may have moved.
    if (self)
        load();
}

void ManageScreen::refresh() {
    const Session& s = Session::I();
    m_greeting->setText(greeting(Clock::now().time().hour(), s.cashier()));
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error ? utf8Text("Showing saved data. ") + *m_error : QString());

    // Before the first reply an empty object stands in, so the cards appear at once with their
    // fallback values.
    const Json data = m_data.value_or(Json::object());
    const std::vector<FigureCard> cards = figures(data, shop::symbolText());
    const bool countChanged = cards.size() != m_cards.size();
    // The number of cards follows the reply: five plus two payment modes make seven; with one mode
    // next time, the seventh is deleted and the other six are filled again. Deleting a widget also
    // takes it out of its grid. A new card has no cell until placeGrids() adds it.
    while (m_cards.size() < cards.size())
        m_cards.push_back(new FigureCardView(m_greeting->parentWidget()));
    while (m_cards.size() > cards.size()) {
        delete m_cards.back();
        m_cards.pop_back();
    }
    // The cast holds because the loop above puts nothing but FigureCardView objects into m_cards.
    for (size_t i = 0; i < cards.size(); ++i)
        static_cast<FigureCardView*>(m_cards[i])->set(cards[i]);
    // Comes after the cards are filled, because placeGrids() reads the height their contents need.
    if (countChanged)
        placeGrids();

    const Json& top = manage::listOf(data, "top_products");
    m_bestPanel->setVisible(!top.empty());
    // These rows are kept and hidden when the list gets shorter, unlike the cards, so the pool
    // grows to the longest list seen.
    while (m_bestPool.size() < top.size()) {
        auto* row = new ui::ListRow(m_bestPanel);
        row->setObjectName(QStringLiteral("bestRow"));
        row->setClickable(false);
        auto* sold = new QLabel(row);
        sold->setTextFormat(Qt::PlainText);
        sold->setObjectName(QStringLiteral("sold"));
        row->addTrailing(sold);
        m_bestRows->addWidget(row);
        m_bestPool.push_back(row);
    }
    for (size_t i = 0; i < m_bestPool.size(); ++i) {
        ui::ListRow* row = m_bestPool[i];
        row->setVisible(i < top.size());
        if (i >= top.size())
            continue;
        row->setTitle(manage::textOf(top[i], "name"));
        // A quantity reads as a person writes it: 3.0 as "3", 2.5 as "2.5".
        const char* key = manage::has(top[i], "quantity") ? "quantity" : "qty";
        // The amount is read from "quantity", or from "qty" when that is absent. A value that does
        // not read as a number is shown as the reply's own text.
        const std::optional<double> number = manage::numberOf(top[i], key);
        const QString quantity =
            number ? manage::plainNumber(*number) : manage::textOf(top[i], key);
        row->findChild<QLabel*>(QStringLiteral("sold"))->setText(quantity + utf8Text(" sold"));
    }
}

void ManageScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeGrids();
}

bool ManageScreen::eventFilter(QObject* watched, QEvent* event) {
    // Placing can change the canvas's height and so bring control back here. The same width gives
    // the same heights, and setting an unchanged fixed height does nothing, so this settles.
    if (watched == m_canvas && event->type() == QEvent::Resize)
        placeGrids();
    // The event is passed on, so the canvas still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Works out the column widths first, because the heights depend on them. With two columns and a
// width of 400, inner is 400 - 32 = 368, a card is (368 - 12) / 2 = 178 wide and aims at int(178 /
// 1.45) = 122 high. Adding a widget that is already in the grid moves it to its new cell, so the
// same loops serve for the first placing and for later ones.
void ManageScreen::placeGrids() {
    m_wide = width() >= kWideFrom;
    const int cardColumns = m_wide ? 4 : 2;
    const int tileColumns = m_wide ? 3 : 2;
    // The canvas is narrower than the page while the page scrolls (by the scroll bar).
    const int canvasWidth = m_canvas && m_canvas->width() > 0 ? m_canvas->width() : width();
    // The smaller width counts, as the canvas may still have its old, larger size while the page
    // is shrinking. At least 1 remains on a page narrower than its margins.
    const int inner = std::max(1, std::min(width(), canvasWidth) - 2 * kPageMargin);
    const int cardWidth = (inner - (cardColumns - 1) * kGridSpacing) / cardColumns;
    const int tileWidth = (inner - (tileColumns - 1) * kGridSpacing) / tileColumns;
    const int cardHeight = int(cardWidth / (m_wide ? kCardRatioWide : kCardRatioNarrow));
    for (size_t i = 0; i < m_cards.size(); ++i) {
        // Cells fill row by row: with four columns, card 5 lands in row 1, column 1, counted from
        // 0.
        m_cardGrid->addWidget(m_cards[i], int(i) / cardColumns, int(i) % cardColumns);
        m_cards[i]->setFixedHeight(std::max(cardHeight, m_cards[i]->minimumSizeHint().height()));
    }
    // Every tile as tall as the tallest's content needs, so a row of them stands even and
    // none stands empty below its texts.
    int tallest = 0;
    for (ManageTile* tile : m_tiles)
        tallest = std::max(tallest, neededHeight(tile, tileWidth));
    for (int i = 0; i < m_tiles.size(); ++i) {
        m_tileGrid->addWidget(m_tiles[i], i / tileColumns, i % tileColumns);
        m_tiles[i]->setFixedHeight(tallest);
    }
    // Runs over four columns, the most either grid uses, and sets the unused ones to 0. Otherwise
    // columns 2 and 3 would keep their stretch after a change from wide to narrow and go on taking
    // width while empty.
    for (int c = 0; c < 4; ++c) {
        m_cardGrid->setColumnStretch(c, c < cardColumns ? 1 : 0);
        m_tileGrid->setColumnStretch(c, c < tileColumns ? 1 : 0);
    }
}
