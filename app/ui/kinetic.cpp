#include "ui/kinetic.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGestureRecognizer>
#include <QMouseEvent>
#include <QPointer>
#include <QScroller>
#include <QScrollerProperties>

#include <cmath>
#include <optional>

namespace ui {

namespace {
constexpr char kDragScroll[] = "ui-drag-scroll";

// The drop-down or spin box that w is or is part of, inside viewport.
QWidget* valueControlOf(QWidget* w, const QWidget* viewport) {
    for (QWidget* p = w; p && p != viewport && !p->isWindow(); p = p->parentWidget()) {
        if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p))
            return p;
    }
    return nullptr;
}

// Whether w, and the widget it hands its focus to, take the keys from a click.
bool takesClickFocus(const QWidget* w) {
    const QWidget* proxy = w;
    while (proxy->focusProxy())
        proxy = proxy->focusProxy();
    return (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus &&
           (proxy->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus;
}

// The keys go where the toolkit gives them on a press: to the first widget from w outwards,
// under the point, that takes them by a click; none when one on the way has them already.
void giveClickFocus(QWidget* w, QPoint local) {
    for (QWidget* f = w; f; f = f->parentWidget()) {
        if (f->isEnabled() && f->rect().contains(local) && takesClickFocus(f)) {
            f->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (f->isWindow())
            return;
        const QWidget* holder = f->focusProxy() ? f->focusProxy() : f;
        if (holder->hasFocus())
            return;
        local += f->pos();
    }
}

// A press held back from a drop-down or a spin box: what is needed to give it later.
struct HeldPress {
    QPointer<QWidget> receiver;
    QPointer<QWidget> viewport;
    QEvent::Type type = QEvent::MouseButtonPress;
    QPointF global;
    Qt::KeyboardModifiers modifiers;
    const QPointingDevice* device = nullptr;
    // Moved past the distance at which the area's scroller starts a drag.
    bool dragged = false;
};

// The toolkit opens a drop-down's list and steps a spin box on the press itself, and gives the
// keys just before: a finger that lands on one to scroll the form would open the list (which
// then takes the whole stroke) or change the number. This recogniser sees the events of an
// area's content before anything else does (before the keys move), holds such a press back and
// gives it, with its release, only once the finger lifts without having dragged. The area's own
// scroller sees the same events and scrolls as on any other part of the content.
class ValueControlPress : public QGestureRecognizer {
public:
    Result recognize(QGesture*, QObject* watched, QEvent* event) override {
        if (m_giving)
            return Ignore;
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                return pressed(qobject_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
            case QEvent::MouseMove:
                return moved(static_cast<QMouseEvent*>(event));
            case QEvent::MouseButtonRelease:
                return released(static_cast<QMouseEvent*>(event));
            default:
                return Ignore;
        }
    }

private:
    Result pressed(QWidget* viewport, const QMouseEvent* press) {
        // A new press ends whatever was held (its release went elsewhere).
        m_held.reset();
        if (!viewport || press->button() != Qt::LeftButton || press->buttons() != Qt::LeftButton)
            return Ignore;
        const QPoint at = viewport->mapFromGlobal(press->globalPosition()).toPoint();
        QWidget* under = viewport->childAt(at);
        QWidget* control = under ? valueControlOf(under, viewport) : nullptr;
        if (!control || !control->isEnabled())
            return Ignore;
        m_held = HeldPress{under,
                           viewport,
                           press->type(),
                           press->globalPosition(),
                           press->modifiers(),
                           press->pointingDevice(),
                           false};
        return Ignore | ConsumeEventHint;
    }

    Result moved(const QMouseEvent* move) {
        if (!m_held)
            return Ignore;
        if (!(move->buttons() & Qt::LeftButton)) {
            m_held.reset();
            return Ignore;
        }
        if (beyondTap(move->globalPosition()))
            m_held->dragged = true;
        // The control got no press: it gets no stroke either.
        return Ignore | ConsumeEventHint;
    }

    Result released(const QMouseEvent* release) {
        if (!m_held || release->button() != Qt::LeftButton)
            return Ignore;
        const HeldPress held = *m_held;
        m_held.reset();
        if (!held.dragged && !beyondTap(release->globalPosition(), held) && held.receiver)
            give(held, release);
        return Ignore | ConsumeEventHint;
    }

    // Whether the pointer at global is farther from the press than the area's scroller lets a
    // finger wander before it drags.
    bool beyondTap(QPointF global) const { return m_held && beyondTap(global, *m_held); }
    static bool beyondTap(QPointF global, const HeldPress& held) {
        const QPointF delta = global - held.global;
        if (held.viewport && QScroller::hasScroller(held.viewport)) {
            QScroller* scroller = QScroller::scroller(held.viewport);
            const QPointF perMetre = scroller->pixelPerMeter();
            const qreal start = scroller->scrollerProperties()
                                    .scrollMetric(QScrollerProperties::DragStartDistance)
                                    .toReal();
            if (perMetre.x() > 0 && perMetre.y() > 0)
                return std::abs(delta.x()) / perMetre.x() + std::abs(delta.y()) / perMetre.y() >
                       start;
        }
        return delta.manhattanLength() > QApplication::startDragDistance();
    }

    // The tap reaches the control as the toolkit would have given it: the keys, the press, the
    // release.
    void give(const HeldPress& held, const QMouseEvent* release) {
        m_giving = true;
        QPointer<QWidget> to = held.receiver;
        giveClickFocus(to, to->mapFromGlobal(held.global).toPoint());
        if (to)
            send(to, held.type, held.global, Qt::LeftButton, held);
        if (to)
            send(to, QEvent::MouseButtonRelease, release->globalPosition(), Qt::NoButton, held);
        m_giving = false;
    }

    static void send(QWidget* to, QEvent::Type type, QPointF global, Qt::MouseButtons buttons,
                     const HeldPress& held) {
        QMouseEvent event(type, to->mapFromGlobal(global), to->window()->mapFromGlobal(global),
                          global, Qt::LeftButton, buttons, held.modifiers,
                          held.device ? held.device : QPointingDevice::primaryPointingDevice());
        QApplication::sendEvent(to, &event);
    }

    std::optional<HeldPress> m_held;
    bool m_giving = false;
};

// The gesture type of the recogniser, registered once; the toolkit owns the recogniser.
Qt::GestureType valueControlPress() {
    static const Qt::GestureType type =
        QGestureRecognizer::registerRecognizer(new ValueControlPress);
    return type;
}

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
    target->grabGesture(valueControlPress());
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
