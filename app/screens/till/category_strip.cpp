#include "screens/till/category_strip.h"

#include "ui/icons.h"
#include "ui/kinetic.h"
#include "ui/theme.h"
#include "ui/tip.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>

namespace till {

namespace {
constexpr int kStripHeight = 44;
constexpr int kArrowSize = 36;  // a fingertip's size, in the strip's height
}  // namespace

CategoryStrip::CategoryStrip(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("categoryChips"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(kStripHeight);
    auto* inner = new QWidget(this);
    m_row = new QHBoxLayout(inner);
    m_row->setContentsMargins(0, 4, 0, 4);
    m_row->setSpacing(8);
    m_row->addStretch(1);
    setWidget(inner);

    m_end = new QWidget(this);
    m_end->setObjectName(QStringLiteral("categoryChipsEnd"));
    auto* end = new QHBoxLayout(m_end);
    end->setContentsMargins(4, 4, 0, 4);
    end->setSpacing(2);
    const auto arrow = [this, end](const char* name, const char* iconName, const char* tip) {
        auto* b = new QToolButton(m_end);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("ui", QStringLiteral("icon"));
        b->setIcon(ui::icon(QString::fromLatin1(iconName), ui::kIcon));
        b->setIconSize(QSize(ui::kIconSize, ui::kIconSize));
        b->setFixedSize(kArrowSize, kArrowSize);
        b->setFocusPolicy(Qt::TabFocus);
        b->setCursor(Qt::PointingHandCursor);
        ui::setTip(b, QString::fromUtf8(tip));
        end->addWidget(b);
        return b;
    };
    m_earlier = arrow("earlierCategories", "chevron-left", "Earlier categories");
    m_later = arrow("laterCategories", "chevron-right", "Later categories");
    m_end->hide();
    connect(m_earlier, &QToolButton::clicked, this, [this] { page(-1); });
    connect(m_later, &QToolButton::clicked, this, [this] { page(1); });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { placeEnd(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeEnd(); });
    ui::enableDragScroll(this);
    // The chips' widths are known once the style sheet has sized them.
    inner->installEventFilter(this);
    placeEnd();
}

bool CategoryStrip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        placeEnd();
    return QScrollArea::eventFilter(watched, event);
}

void CategoryStrip::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeEnd();
}

void CategoryStrip::placeEnd() {
    // Whether the chips overflow is judged against the whole strip, whatever the arrows take
    // now, so that showing them never undoes the judgement.
    const bool overflow = widget()->minimumSizeHint().width() > width();
    const int room = overflow ? m_end->sizeHint().width() : 0;
    m_end->setVisible(overflow);
    QScrollBar* bar = horizontalScrollBar();
    m_earlier->setEnabled(bar->value() > bar->minimum());
    m_later->setEnabled(bar->value() < bar->maximum());
    if (viewportMargins().right() != room)
        setViewportMargins(0, 0, room, 0);
    m_end->setGeometry(width() - room, 0, room, height());
    m_end->raise();
}

void CategoryStrip::page(int direction) {
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(bar->value() + direction * std::max(1, viewport()->width() * 3 / 4));
}

}  // namespace till
