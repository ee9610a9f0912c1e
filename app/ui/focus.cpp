#include "ui/focus.h"

#include "ui/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QWheelEvent>

#include <algorithm>

namespace ui {
namespace {

const char* kRingName = "ui-focus-ring";
// A widget that keeps Tab inside itself (the kit's popups set it).
const char* kScopeProperty = "ui-focus-scope";
// A control visited after the others of its scope.
const char* kLastProperty = "ui-tab-last";
// The focus home of a scope, held as a QObject pointer.
const char* kHomeProperty = "ui-focus-home";

// The control the keys last came to by Tab, while it has them.
QPointer<QWidget>& tabReached() {
    static QPointer<QWidget> w;
    return w;
}

// Set while the keys move because of a Tab press (or go back to where a Tab had put them).
// Qt also moves the keys "by Tab" when the focused widget is hidden; such a move must not
// make a button pressable.
bool& tabbing() {
    static bool on = false;
    return on;
}

struct Tabbing {
    Tabbing() { tabbing() = true; }
    ~Tabbing() { tabbing() = false; }
    Tabbing(const Tabbing&) = delete;
    Tabbing& operator=(const Tabbing&) = delete;
};

// Inside a platform or plug-in dialog, whose keys and looks are the platform's own.
bool inPlatformDialog(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        if (p->isWindow())
            return qobject_cast<const QDialog*>(p) != nullptr;
    }
    return false;
}

// The children of w that are shown, in reading order: rows from the top, left to right within
// a row. A sibling that starts above the bottom of the row so far belongs to that row, so a
// tall panel and the column beside it stay one row, the panel first.
QList<QWidget*> childrenInReadingOrder(QWidget* w, QWidget* scope) {
    QList<QWidget*> kids;
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (c && !c->isWindow() && c->isVisibleTo(scope) &&
            c->objectName() != QLatin1String(kRingName))
            kids.append(c);
    }
    std::stable_sort(kids.begin(), kids.end(), [](QWidget* a, QWidget* b) {
        return a->geometry().top() < b->geometry().top();
    });
    QList<QWidget*> out;
    int start = 0;
    while (start < kids.size()) {
        int bottom = kids[start]->geometry().bottom();
        int end = start + 1;
        while (end < kids.size() && kids[end]->geometry().top() < bottom) {
            bottom = std::max(bottom, kids[end]->geometry().bottom());
            ++end;
        }
        QList<QWidget*> row = kids.mid(start, end - start);
        std::stable_sort(row.begin(), row.end(), [](QWidget* a, QWidget* b) {
            if (a->geometry().left() != b->geometry().left())
                return a->geometry().left() < b->geometry().left();
            return a->geometry().top() < b->geometry().top();
        });
        out.append(row);
        start = end;
    }
    return out;
}

void collect(QWidget* w, QWidget* scope, QList<QWidget*>& out, QList<QWidget*>& last) {
    out.append(w);
    for (QWidget* c : childrenInReadingOrder(w, scope)) {
        if (c->property(kLastProperty).toBool()) {
            last.append(c);
            continue;
        }
        collect(c, scope, out, last);
    }
}

// Every shown widget of scope in reading order, scope first; the controls marked last (with
// what they hold) after all the others.
QList<QWidget*> readingOrder(QWidget* scope) {
    QList<QWidget*> out;
    QList<QWidget*> last;
    collect(scope, scope, out, last);
    for (int i = 0; i < last.size(); ++i) {
        QList<QWidget*> more;
        collect(last[i], scope, out, more);
        last.append(more);
    }
    return out;
}

// Inside a menu or a drop-down's list, which keep their own keys.
bool inPopupWindow(const QWidget* w) {
    const QWidget* window = w->window();
    return window && window->windowType() == Qt::Popup;
}

// Widgets that a tap activates and that therefore take the keys by Tab only.
void applyTapRule(QWidget* w) {
    if (w->isWindow() || isField(w) || inPlatformDialog(w) || inPopupWindow(w))
        return;
    const Qt::FocusPolicy policy = w->focusPolicy();
    if ((policy & Qt::ClickFocus) != Qt::ClickFocus)
        return;
    // A scrolling frame is a container: its rows are the controls.
    if (qobject_cast<QAbstractScrollArea*>(w) && !qobject_cast<QAbstractItemView*>(w)) {
        w->setFocusPolicy(Qt::NoFocus);
        return;
    }
    w->setFocusPolicy((policy & Qt::TabFocus) == Qt::TabFocus ? Qt::TabFocus : Qt::NoFocus);
}

// The popup shown on top of the window of w, if any.
QWidget* topScopeOn(QWidget* w) {
    QWidget* window = w ? w->window() : nullptr;
    if (!window)
        return nullptr;
    QWidget* top = nullptr;
    for (QObject* o : window->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (c && !c->isWindow() && c->isVisible() && c->property(kScopeProperty).toBool())
            top = c;
    }
    return top;
}

// Keys that press a control.
bool pressKey(const QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier)
        return false;
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
           key->key() == Qt::Key_Space || key->key() == Qt::Key_Select;
}

bool isStop(QWidget* w) {
    return takesTabFocus(w) && w->isEnabled();
}

// The scope Tab moves in for the focused widget: the nearest kit scope (a popup), else its
// window. Nothing inside a platform dialog.
QWidget* tabScope(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (p->property(kScopeProperty).toBool())
            return p;
        if (p->isWindow())
            return qobject_cast<QDialog*>(p) ? nullptr : p;
    }
    return nullptr;
}

// Widgets that use Tab themselves.
bool keepsTab(QWidget* w) {
    if (auto* text = qobject_cast<QPlainTextEdit*>(w))
        return !text->tabChangesFocus();
    if (auto* text = qobject_cast<QTextEdit*>(w))
        return !text->tabChangesFocus();
    if (auto* view = qobject_cast<QAbstractItemView*>(w))
        return view->tabKeyNavigation();
    return false;
}

// A drop-down or a spin box that the wheel passes over must not take the keys from it (the
// toolkit's "wheel focus"), or it would then take the wheel as one that has them.
void applyWheelRule(QWidget* w) {
    if ((!qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w)) ||
        inPlatformDialog(w) || inPopupWindow(w))
        return;
    if ((w->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

// A drop-down or a spin box takes the wheel only while it has the keys: otherwise the wheel
// that scrolls a page or form past it goes on to what holds it, as if it were not there.
bool passWheelOn(QWidget* w, QWheelEvent* wheel) {
    if (!qobject_cast<QComboBox*>(w) && !qobject_cast<QAbstractSpinBox*>(w))
        return false;
    if (w->hasFocus() || w->isAncestorOf(QApplication::focusWidget()) || inPlatformDialog(w) ||
        inPopupWindow(w))
        return false;
    // Kept from the field and not taken: the toolkit hands it on to the parent.
    wheel->ignore();
    return true;
}

// Whether Qt moved the keys from old, a control, to now because old was disabled or hidden,
// within the same popup or window: the control they land on stands where old stood.
bool leftByQt(QWidget* old, QWidget* now) {
    if ((old->isEnabled() && old->isVisible()) || isField(old))
        return false;
    QWidget* scope = tabScope(now);
    return scope && scope == tabScope(old);
}

// Draws the ring of the window of now around now, or none when ringed is false.
void ringFocus(QWidget* now, bool ringed) {
    ringed =
        ringed && now->focusPolicy() != Qt::NoFocus && !now->isWindow() && !inPlatformDialog(now);
    FocusRing* ring = focusRingOf(now);
    if (!ring && ringed)
        ring = new FocusRing(now->window());
    if (ring)
        ring->setTarget(ringed ? now : nullptr);
}

class FocusRules : public QObject {
public:
    explicit FocusRules(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget* old, QWidget* now) { focusMoved(old, now); });
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Polish:
                if (watched->isWidgetType()) {
                    applyTapRule(static_cast<QWidget*>(watched));
                    applyWheelRule(static_cast<QWidget*>(watched));
                }
                return false;
            case QEvent::FocusIn:
                if (watched->isWidgetType())
                    focusCame(static_cast<QWidget*>(watched),
                              static_cast<QFocusEvent*>(event)->reason());
                return false;
            case QEvent::Wheel:
                return watched->isWidgetType() && passWheelOn(static_cast<QWidget*>(watched),
                                                              static_cast<QWheelEvent*>(event));
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                break;
            default:
                return false;
        }
        QWidget* focus = QApplication::focusWidget();
        if (!focus || watched != focus || inPlatformDialog(focus) || inPopupWindow(focus))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // A control that did not get the keys by Tab is pressed by no key: a scan's Return
        // must not press what the program or a click left the keys on.
        if (pressKey(key) && !isField(focus) && takesTabFocus(focus) && focus != tabReached())
            return true;
        if (event->type() != QEvent::KeyPress)
            return false;
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier) {
            auto* button = qobject_cast<QAbstractButton*>(focus);
            if (!button || !button->isEnabled())
                return false;
            if (!key->isAutoRepeat())
                button->click();
            return true;
        }
        const bool tab = key->key() == Qt::Key_Tab && mods == Qt::NoModifier;
        const bool backtab = key->key() == Qt::Key_Backtab ||
                             (key->key() == Qt::Key_Tab && mods == Qt::ShiftModifier);
        if ((tab || backtab) && !keepsTab(focus)) {
            QWidget* scope = tabScope(focus);
            if (!scope)
                return false;
            const Tabbing pressing;
            focusNext(scope, tab);
            return true;
        }
        return false;
    }

private:
    static void focusCame(QWidget* w, Qt::FocusReason reason) {
        // A widget behind an open popup holds the keys only until the popup takes them back
        // (focusMoved); what the popup's control had stays as it was.
        if (QWidget* top = topScopeOn(w); top && top != w && !top->isAncestorOf(w))
            return;
        QPointer<QWidget>& marked = tabReached();
        const bool byTab = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        if (byTab && tabbing())
            marked = w;
        else if (byTab && marked && marked != w && leftByQt(marked, w))
            marked = w;
        else if (w != marked ||
                 (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason))
            marked = nullptr;
    }

    void focusMoved(QWidget* old, QWidget* now) {
        if (old && (!now || old->window() != now->window())) {
            if (FocusRing* ring = focusRingOf(old))
                ring->setTarget(nullptr);
        }
        if (!now)
            return;
        // The page behind an open popup never gets the keys, whatever gave them to it.
        if (QWidget* top = topScopeOn(now); top && top != now && !top->isAncestorOf(now)) {
            QWidget* inside = top->focusWidget();
            if (!inside || !top->isAncestorOf(inside) || !inside->isVisible())
                inside = firstField(top);
            (inside ? inside : top)->setFocus(Qt::PopupFocusReason);
            return;
        }
        // The ring shows where Return and Space press: on a field, or on a control the keys
        // came to by Tab. A control the program or Qt left them on presses nothing: no ring.
        const bool pressable = isField(now) || !takesTabFocus(now) || now == tabReached();
        ringFocus(now, pressable);
    }
};

}  // namespace

void installFocusRules() {
    static QPointer<FocusRules> rules;
    if (rules || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    rules = new FocusRules(QCoreApplication::instance());
}

bool isField(const QWidget* w) {
    if (!w)
        return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
        qobject_cast<const QComboBox*>(w) || qobject_cast<const QCalendarWidget*>(w))
        return true;
    // The parts of a calendar or of a drop-down are the field.
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (qobject_cast<const QCalendarWidget*>(p) || qobject_cast<const QComboBox*>(p))
            return true;
    }
    return false;
}

QWidget* firstField(QWidget* scope) {
    // A field that takes typing comes first: a drop-down holding the keys would take a typed
    // name or a scan as a search among its entries.
    QWidget* dropDown = nullptr;
    for (QWidget* w : tabStops(scope)) {
        if (!isField(w))
            continue;
        if (!qobject_cast<QComboBox*>(w) || static_cast<QComboBox*>(w)->isEditable())
            return w;
        if (!dropDown)
            dropDown = w;
    }
    return dropDown;
}

bool reachedByTab(const QWidget* w) {
    return w && w == tabReached().data();
}

void giveFocusBack(QWidget* w, bool byTab) {
    if (!w)
        return;
    if (!byTab) {
        w->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (w->hasFocus()) {
        // No focus event comes for a widget that has the keys already.
        tabReached() = w;
        ringFocus(w, true);
        return;
    }
    const Tabbing back;
    w->setFocus(Qt::TabFocusReason);
}

void focusNeutralAnswer(QWidget* button) {
    giveFocusBack(button, true);
}

void setFocusHome(QWidget* scope, QWidget* home) {
    if (scope)
        scope->setProperty(kHomeProperty, QVariant::fromValue(static_cast<QObject*>(home)));
}

QWidget* focusHomeOf(const QWidget* w) {
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        const QVariant v = p->property(kHomeProperty);
        if (v.isValid())
            return qobject_cast<QWidget*>(v.value<QObject*>());
        if (p->isWindow())
            break;
    }
    return nullptr;
}

void setTabLast(QWidget* w) {
    if (w)
        w->setProperty(kLastProperty, true);
}

bool takesTabFocus(const QWidget* w) {
    if (!w || w->isWindow() || w->focusProxy())
        return false;
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)
        return false;
    // A scroll area holding a page is a container, not a control.
    return !qobject_cast<const QScrollArea*>(w);
}

QList<QWidget*> tabStops(QWidget* scope) {
    QList<QWidget*> out;
    if (!scope)
        return out;
    for (QWidget* w : readingOrder(scope)) {
        if (w != scope && isStop(w))
            out.append(w);
    }
    return out;
}

bool focusNext(QWidget* scope, bool forward) {
    if (!scope)
        return false;
    const QList<QWidget*> all = readingOrder(scope);
    QWidget* focus = QApplication::focusWidget();
    // Where the focus sits now; a holder that is no control (the focus parked on a panel)
    // counts at its place in the order.
    int at = -1;
    for (QWidget* w = focus; w && at < 0; w = w->parentWidget()) {
        at = int(all.indexOf(w));
        if (w == scope)
            break;
    }
    const int n = int(all.size());
    for (int step = 1; step <= n; ++step) {
        const int i = at < 0 ? (forward ? step - 1 : n - step)
                             : ((at + (forward ? step : -step)) % n + n) % n;
        QWidget* w = all[i];
        if (w != scope && isStop(w)) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void focusFirst(QWidget* scope) {
    if (!scope || !scope->isEnabled())
        return;
    QWidget* home = focusHomeOf(scope);
    if (home && (home == scope || scope->isAncestorOf(home)) && home->isEnabled() &&
        home->isVisibleTo(scope)) {
        home->setFocus(Qt::OtherFocusReason);
        return;
    }
    // No field: the keys wait on the page itself, where Return presses nothing and Tab goes
    // to its first control.
    QWidget* field = firstField(scope);
    (field ? field : scope)->setFocus(Qt::OtherFocusReason);
}

void focusInto(QWidget* scope) {
    if (!scope || !scope->isEnabled())
        return;
    QWidget* chosen = scope->focusWidget();
    const bool usable = chosen && chosen != scope && scope->isAncestorOf(chosen) &&
                        chosen->isEnabled() && chosen->isVisibleTo(scope) &&
                        chosen->focusPolicy() != Qt::NoFocus && !focusHomeOf(scope);
    if (usable)
        chosen->setFocus(Qt::OtherFocusReason);
    else
        focusFirst(scope);
}

// ---- Focus ring ----

FocusRing::FocusRing(QWidget* window) : QWidget(window) {
    setObjectName(QString::fromLatin1(kRingName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

FocusRing* focusRingOf(QWidget* w) {
    if (!w || !w->window())
        return nullptr;
    return w->window()->findChild<FocusRing*>(QString::fromLatin1(kRingName),
                                              Qt::FindDirectChildrenOnly);
}

void FocusRing::setTarget(QWidget* target) {
    if (target == m_target)
        return;
    watch(false);
    m_target = target;
    watch(true);
    place();
}

void FocusRing::watch(bool on) {
    if (!on) {
        for (const QPointer<QWidget>& w : m_watched) {
            if (w)
                w->removeEventFilter(this);
        }
        m_watched.clear();
        return;
    }
    // The control and every panel around it: a move of any of them (a scroll, a layout
    // change) moves the control on the window.
    for (QWidget* w = m_target; w && w != parentWidget(); w = w->parentWidget()) {
        w->installEventFilter(this);
        m_watched.append(w);
    }
}

bool FocusRing::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::EnabledChange:
        case QEvent::StyleChange:
            place();
            break;
        default:
            break;
    }
    return false;
}

void FocusRing::place() {
    QWidget* window = parentWidget();
    if (!m_target || !window || !m_target->isVisible() || !m_target->isEnabled()) {
        hide();
        return;
    }
    const int grow = kFocusRingGap + kFocusRingWidth;
    QRect ring(m_target->mapTo(window, QPoint(0, 0)), m_target->size());
    ring.adjust(-grow, -grow, grow, grow);
    // Never over what a scrolled panel hides.
    QRect clip = window->rect();
    for (QWidget* w = m_target->parentWidget(); w && w != window; w = w->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea*>(w->parentWidget()) &&
            static_cast<QAbstractScrollArea*>(w->parentWidget())->viewport() == w) {
            clip &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
        }
    }
    const QRect shown = ring & clip;
    if (shown.isEmpty()) {
        hide();
        return;
    }
    setGeometry(shown);
    m_ring = ring.translated(-shown.topLeft());
    raise();
    show();
    update();
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal half = kFocusRingWidth / 2.0;
    const QRectF box = QRectF(m_ring).adjusted(half, half, -half, -half);
    const qreal radius = std::min<qreal>(kFocusRingRadius, box.height() / 2.0);
    p.setPen(QPen(kFocusRing, kFocusRingWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, radius, radius);
}

}  // namespace ui
