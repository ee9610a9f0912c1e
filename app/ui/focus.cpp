#include "ui/focus.h"

#include "ui/theme.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>

#include <algorithm>

namespace ui {
namespace {

const char* kRingName = "ui-focus-ring";
// A widget that keeps Tab inside itself (the kit's popups set it).
const char* kScopeProperty = "ui-focus-scope";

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

void collect(QWidget* w, QWidget* scope, QList<QWidget*>& out) {
    out.append(w);
    for (QWidget* c : childrenInReadingOrder(w, scope))
        collect(c, scope, out);
}

// Every shown widget of scope in reading order, scope first.
QList<QWidget*> readingOrder(QWidget* scope) {
    QList<QWidget*> out;
    collect(scope, scope, out);
    return out;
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

class FocusRules : public QObject {
public:
    explicit FocusRules(QObject* parent) : QObject(parent) {
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget* old, QWidget* now) { focusMoved(old, now); });
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        QWidget* focus = QApplication::focusWidget();
        if (!focus || watched != focus || inPlatformDialog(focus))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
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
            focusNext(scope, tab);
            return true;
        }
        return false;
    }

private:
    void focusMoved(QWidget* old, QWidget* now) {
        if (old && (!now || old->window() != now->window())) {
            if (FocusRing* ring = focusRingOf(old))
                ring->setTarget(nullptr);
        }
        if (!now)
            return;
        const bool ringed =
            now->focusPolicy() != Qt::NoFocus && !now->isWindow() && !inPlatformDialog(now);
        FocusRing* ring = focusRingOf(now);
        if (!ring && ringed)
            ring = new FocusRing(now->window());
        if (ring)
            ring->setTarget(ringed ? now : nullptr);
    }
};

}  // namespace

void installFocusRules() {
    static QPointer<FocusRules> rules;
    if (rules || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    rules = new FocusRules(QCoreApplication::instance());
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

void focusInto(QWidget* scope) {
    if (!scope || !scope->isEnabled())
        return;
    QWidget* chosen = scope->focusWidget();
    const bool usable = chosen && chosen != scope && scope->isAncestorOf(chosen) &&
                        chosen->isEnabled() && chosen->isVisibleTo(scope) &&
                        chosen->focusPolicy() != Qt::NoFocus;
    if (!usable) {
        const QList<QWidget*> stops = tabStops(scope);
        chosen = stops.isEmpty() ? nullptr : stops.first();
    }
    if (chosen)
        chosen->setFocus(Qt::OtherFocusReason);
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
