/*
 * Turns the session's switched-on features into a grid of tiles, each of which opens one business
 * tool. businessTools() filters a fixed table by feature and hands each remaining row on as an
 * entry with a page factory; ToolsScreen reads those entries once, in its constructor, and makes a
 * ToolTile for each. A tap or key press on a tile runs the factory and pushes the new page on the
 * navigator. Placement is apart from creation: placeTiles() puts the tiles in the grid and evens
 * their heights, first from the constructor and then whenever the page or the scrolled host is
 * resized.
 */
#include "screens/tools/tools_screen.h"

#include "core/session/session.h"
#include "screens/manage/manage_credit.h"
#include "screens/tools/tool_bookings.h"
#include "screens/tools/tool_jobs.h"
#include "screens/tools/tool_members.h"
#include "screens/tools/tool_parcels.h"
#include "screens/tools/tool_production.h"
#include "screens/tools/tool_rent.h"
#include "screens/tools/tools_common.h"
#include "ui/elided_label.h"
#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/navigator.h"
#include "ui/page_bar.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The tools in their fixed order. A label replaces the default title when the account's
// labels hold the key with any value but null (an empty text included).
struct ToolRow {
    // Asked once per call of businessTools(), while the entries are built; a row that answers
    // false gets no entry.
    std::function<bool()> on;
    const char* icon;
    const char* labelKey;  // nullptr: the title is fixed
    QString title;
    QString subtitle;
    // Makes a new page on every call, so opening a tool twice gives two separate widgets.
    std::function<QWidget*()> open;
};

}  // namespace

QList<ToolEntry> businessTools() {
    const Session& s = Session::I();
    const Json& boot = s.boot();
    // The checks run from the outside in, since a key can be looked up only in a map. Boot data
    // that is not a map, or that has no map under "labels", gives an empty map, and every title
    // then falls back to its default.
    const Json labels = boot.is_object() && boot.contains("labels") && boot["labels"].is_object()
                            ? boot["labels"]
                            : Json::object();
    auto feature = [&s](const char* name) {
        // The inner lambda keeps the pointer and not the text, so name must outlive it; the string
        // literals passed below do.
        return [&s, name] { return s.hasFeature(QString::fromLatin1(name)); };
    };
    const QList<ToolRow> rows = {
        {feature("bookings"), "calendar-check", "bookings", QStringLiteral("Bookings"),
         QStringLiteral("Arrivals, check-in, check-out"),
         [] { return static_cast<QWidget*>(new BookingsScreen); }},
        {feature("job_cards"), "wrench", "jobs", QStringLiteral("Jobs"),
         QStringLiteral("Take in, ready SMS, collect"),
         [] { return static_cast<QWidget*>(new JobsScreen); }},
        {feature("memberships"), "account-card-details", "members", QStringLiteral("Members"),
         QStringLiteral("Check-in, renew, fees owed"),
         [] { return static_cast<QWidget*>(new MembersScreen); }},
        {feature("parcels"), "truck-delivery", nullptr, QStringLiteral("Parcels"),
         QStringLiteral("Book, scan, deliver, COD"),
         [] { return static_cast<QWidget*>(new ParcelsScreen); }},
        {feature("property"), "city", nullptr, QStringLiteral("Rent"),
         QStringLiteral("Who owes, take rent, statements"),
         [] { return static_cast<QWidget*>(new RentScreen); }},
        {feature("production"), "factory", "runs", QStringLiteral("Production"),
         QStringLiteral("Record a batch"),
         [] { return static_cast<QWidget*>(new ProductionScreen); }},
        {[&s] {
             // Either feature is enough to show this row. The title follows credit_sales first:
             // with both features on it reads "Credit sales", and "Phone credit" appears only when
             // device_credit is on alone.
             return s.hasFeature(QStringLiteral("credit_sales")) ||
                    s.hasFeature(QStringLiteral("device_credit"));
         },
         "file-document", nullptr,
         s.hasFeature(QStringLiteral("credit_sales")) ? QStringLiteral("Credit sales")
                                                      : QStringLiteral("Phone credit"),
         QStringLiteral("Instalments due, take payments"),
         [] { return static_cast<QWidget*>(new CreditScreen); }},
    };
    QList<ToolEntry> entries;
    for (const ToolRow& row : rows) {
        if (!row.on())
            continue;
        const QString title =
            row.labelKey ? tools::labelOr(labels, row.labelKey, row.title) : row.title;
        // The factory is copied into the entry and captures nothing, so it stays usable after rows
        // is gone.
        entries.append({QString::fromLatin1(row.icon), title, row.subtitle, row.open});
    }
    return entries;
}

ToolTile::ToolTile(ToolEntry entry, QWidget* parent) : QFrame(parent), m_entry(std::move(entry)) {
    setObjectName(QStringLiteral("toolTile"));
    ui::makeCard(this);
    setCursor(Qt::PointingHandCursor);
    // Takes focus by Tab as well as by click; without focus keyPressEvent() would never see Return
    // or Space.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("toolIcon"));
    icon->setPixmap(ui::iconPixmap(m_entry.icon, 28, ui::kBrand, devicePixelRatioF()));
    column->addWidget(icon);
    // Takes up the spare height when a tile is made taller than its content, keeping the icon at
    // the top and the texts at the bottom.
    column->addStretch(1);
    // The account's own word for a tool may be long: the title keeps to one line and the
    // subtitle to two, ending in an ellipsis (whole in the tooltip), so every tile of the grid
    // keeps its column's width.
    auto* title = new ui::ElidedLabel(this);
    title->setObjectName(QStringLiteral("toolTitle"));
    ui::setRole(title, ui::TextRole::Title);
    title->setFullText(m_entry.title);
    auto* subtitle = new ui::ElidedLabel(this);
    subtitle->setObjectName(QStringLiteral("toolSubtitle"));
    ui::setRole(subtitle, ui::TextRole::Small);
    subtitle->setMaxLines(2);
    subtitle->setFullText(m_entry.subtitle);
    column->addWidget(title);
    column->addWidget(subtitle);
}

// Does nothing when the entry has no factory or no navigator is found. The navigator is looked up
// before the factory runs, so no page is made that nobody would show.
void ToolTile::openTool() {
    if (!m_entry.open)
        return;
    if (auto* nav = ui::Navigator::of(this))
        nav->push<bool>(m_entry.open());
}

void ToolTile::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the tile does not count, so a press can be called off by sliding away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        openTool();
    QFrame::mouseReleaseEvent(event);
}

void ToolTile::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        openTool();
        // The keys that open the tool stop here; other keys go to the base class, which lets them
        // travel on to the parent.
        return;
    }
    QFrame::keyPressEvent(event);
}

ToolsScreen::ToolsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("toolsScreen"));
    setProperty("page", true);
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    outer->addWidget(new ui::PageBar(QStringLiteral("Business tools"), this));

    const QList<ToolEntry> entries = businessTools();
    if (entries.isEmpty()) {
        auto* empty = new QLabel(
            QStringLiteral("No tools are switched on for this shop. The owner can switch them on "
                           "in the back office under Settings > Type of business."),
            this);
        empty->setTextFormat(Qt::PlainText);
        empty->setObjectName(QStringLiteral("empty"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        ui::setRole(empty, ui::TextRole::Muted);
        outer->addStretch(1);
        outer->addWidget(empty);
        outer->addStretch(1);
        // Leaves m_grid unset, which is why placeTiles() and eventFilter() test it first.
        return;
    }
    auto* scroll = new QScrollArea(this);
    // Keeps the host as wide as the viewport, so its resize events tell when the room for the
    // tiles changes.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* host = new QWidget(scroll);
    ui::enableDragScroll(scroll);
    // The tiles follow the width the grid really has (less a scroll bar while it scrolls).
    host->installEventFilter(this);
    m_grid = new QGridLayout(host);
    m_grid->setContentsMargins(16, 8, 16, 16);
    m_grid->setSpacing(12);
    for (const ToolEntry& entry : entries)
        m_tiles.append(new ToolTile(entry, host));
    scroll->setWidget(host);
    outer->addWidget(scroll, 1);
    // Until this call the tiles are only children of the host, held in m_tiles but not in the
    // grid.
    placeTiles();
}

void ToolsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTiles();
}

bool ToolsScreen::eventFilter(QObject* watched, QEvent* event) {
    if (m_grid && watched == m_grid->parentWidget() && event->type() == QEvent::Resize)
        placeTiles();
    // The event is only watched: the base class answers false, so the host still handles its own
    // resize.
    return QWidget::eventFilter(watched, event);
}

void ToolsScreen::placeTiles() {
    if (!m_grid)
        return;
    const int columns = columnsFor(window()->width());
    // Tiles are moved only when the column count changes; the heights below are worked out on
    // every call, as the width may change while the count stays.
    if (columns != m_columns) {
        m_columns = columns;
        for (ToolTile* tile : std::as_const(m_tiles))
            m_grid->removeWidget(tile);
        // Fills row by row: with 3 columns, tile 4 goes to row 1, column 1. The division needs
        // columns to be at least 1.
        for (int i = 0; i < m_tiles.size(); ++i)
            m_grid->addWidget(m_tiles[i], i / columns, i % columns);
        // Columns no longer used go back to stretch 0, so they claim no share of the width after a
        // change from 3 columns to 2.
        for (int c = 0; c < 3; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
        m_grid->setRowStretch(int((m_tiles.size() + columns - 1) / columns), 1);
    }
    // Every tile as tall as the tallest's content needs at the column's width: a row stands
    // even, and no tile stands empty below its texts.
    const QMargins margins = m_grid->contentsMargins();
    const int hostWidth = m_grid->parentWidget()->width();
    const int room = hostWidth > 0 ? qMin(width(), hostWidth) : width();
    const int inner = room - margins.left() - margins.right() - m_grid->spacing() * (columns - 1);
    // With a room of 400 and 2 columns, inner is 400 - 16 - 16 - 12 = 356 and a tile gets 178.
    // With 360 and 3 columns it would be 304 / 3 = 101, so 120 is used for measuring.
    const int tileWidth = qMax(120, inner / columns);
    int tallest = 0;
    for (ToolTile* tile : std::as_const(m_tiles)) {
        QLayout* layout = tile->layout();
        // Asks the tile's layout and not the tile, whose height was fixed by the previous pass;
        // this way the tiles can shrink again as well as grow.
        tallest = qMax(tallest, layout->hasHeightForWidth() ? layout->totalHeightForWidth(tileWidth)
                                                            : layout->totalMinimumSize().height());
    }
    for (ToolTile* tile : std::as_const(m_tiles))
        tile->setFixedHeight(tallest);
}
