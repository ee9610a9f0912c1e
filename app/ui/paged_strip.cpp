/*
 * Shows a row of widgets in a sideways scroll area and keeps two arrows beside it while the row is
 * too wide. Resizes, layout requests from the content and changes of the hidden scroll bar's range
 * or value all lead to placeEnd(), which decides whether the arrows show and which are enabled. An
 * arrow click only moves that scroll bar, whose signal then refreshes the arrows.
 */
#include "ui/paged_strip.h"

#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace ui {

namespace {
constexpr int kArrowSize = 36;  // a fingertip's size
}  // namespace

PagedStrip::PagedStrip(int height, const Arrows& arrows, QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(height);
    auto* inner = new QWidget(this);
    m_row = new QHBoxLayout(inner);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    // Takes the width left over, so a short row stays at the left.
    m_row->addStretch(1);
    setWidget(inner);

    m_end = new QWidget(this);
    m_end->setObjectName(QStringLiteral("stripEnd"));
    auto* end = new QHBoxLayout(m_end);
    // The arrows stand in the middle of the strip's height.
    end->setContentsMargins(4, 0, 0, 0);
    end->setSpacing(2);
    const auto arrow = [this, end](const QString& name, const char* iconName, const QString& tip) {
        auto* b = new QToolButton(m_end);
        b->setObjectName(name);
        b->setProperty("ui", QStringLiteral("icon"));
        b->setIcon(icon(QString::fromLatin1(iconName), kIcon));
        b->setIconSize(QSize(kIconSize, kIconSize));
        b->setFixedSize(kArrowSize, kArrowSize);
        // Tab reaches an arrow, but a click on it leaves the focus where it was.
        b->setFocusPolicy(Qt::TabFocus);
        b->setCursor(Qt::PointingHandCursor);
        setTip(b, tip);
        end->addWidget(b);
        return b;
    };
    m_earlier = arrow(arrows.earlierName, "chevron-left", arrows.earlierTip);
    m_later = arrow(arrows.laterName, "chevron-right", arrows.laterTip);
    m_end->hide();
    connect(m_earlier, &QToolButton::clicked, this, [this] { page(-1); });
    connect(m_later, &QToolButton::clicked, this, [this] { page(1); });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { placeEnd(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeEnd(); });
    enableDragScroll(this);
    // The content's widths are known once the style sheet has sized it.
    inner->installEventFilter(this);
    placeEnd();
}

bool PagedStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        placeEnd();
    return QScrollArea::eventFilter(watched, event);
}

// Also runs when the viewport alone is resized, as when placeEnd() changes the margins.
void PagedStrip::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeEnd();
}

void PagedStrip::placeEnd() {
    // Whether the row overflows is judged against the whole strip, whatever the arrows take
    // now, so that showing them never undoes the judgement.
    const bool overflow = widget()->minimumSizeHint().width() > width();
    const int room = overflow ? m_end->sizeHint().width() : 0;
    m_end->setVisible(overflow);
    QScrollBar* bar = horizontalScrollBar();
    m_earlier->setEnabled(bar->value() > bar->minimum());
    m_later->setEnabled(bar->value() < bar->maximum());
    // Changing the margins resizes the viewport and so comes back here; setting them only when
    // they differ ends that round.
    if (viewportMargins().right() != room)
        setViewportMargins(0, 0, room, 0);
    m_end->setGeometry(width() - room, 0, room, height());
    m_end->raise();
}

void PagedStrip::page(int direction) {
    QScrollBar* bar = horizontalScrollBar();
    // Three quarters of the view, so some of the old content stays visible: 322 wide moves 241.
    // The 1 keeps a tiny view moving, and setValue clamps at both ends.
    bar->setValue(bar->value() + direction * std::max(1, viewport()->width() * 3 / 4));
}

}  // namespace ui
