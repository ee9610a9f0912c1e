#include "ui/kinetic.h"

#include <QAbstractItemView>
#include <QScroller>
#include <QScrollerProperties>

namespace ui {

namespace {
constexpr char kDragScroll[] = "ui-drag-scroll";
}  // namespace

bool dragScrolls(const QAbstractScrollArea* area) {
    return area->property(kDragScroll).toBool();
}

void enableDragScroll(QAbstractScrollArea* area) {
    // Pages, dialogs and the kit's lists each ask for their own areas; the first ask sets it up.
    if (dragScrolls(area))
        return;
    area->setProperty(kDragScroll, true);
    if (auto* view = qobject_cast<QAbstractItemView*>(area)) {
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    // One gesture per target: the left button's. A touch that no widget takes is turned into
    // mouse events by the toolkit, so a finger drags the same way.
    QWidget* target = area->viewport();
    QScroller::grabGesture(target, QScroller::LeftMouseButtonGesture);
    QScroller* scroller = QScroller::scroller(target);
    QScrollerProperties p = scroller->scrollerProperties();
    // No held-back press: a tile or a button answers a tap as it did without dragging.
    p.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
    // A till's lists stop at their ends rather than spring past them.
    const QVariant off = QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff);
    p.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy, off);
    p.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy, off);
    scroller->setScrollerProperties(p);
}

}  // namespace ui
