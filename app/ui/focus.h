#pragma once
// The keyboard rules every screen gets without doing anything for them:
// - Tab visits every control in reading order (top to bottom, left to right within a row, a
//   field before the buttons inside it, a panel's controls together), Shift+Tab the reverse;
//   inside an open popup Tab stays in it.
// - Enter and keypad Enter press the focused button, as Space does.
// - One focus ring, drawn by the theme around whichever control has the focus.
// The plug-ins' own dialogs (QDialog windows) keep the platform's behaviour.
//
// A screen decides where the keys go first by giving that control the focus while it is
// built (field->setFocus()); the engine's view and the navigator pass the focus on to it.

#include <QList>
#include <QPointer>
#include <QWidget>

namespace ui {

// Installs the rules on the application; idempotent. installTheme() calls it.
void installFocusRules();

// The controls Tab visits inside scope, in reading order: shown (to scope), enabled, taking
// focus by Tab, no plain scroll area, no widget whose focus goes to a proxy.
QList<QWidget*> tabStops(QWidget* scope);

// Moves the focus from the focused widget to the next (or previous) control of scope, going
// round at the ends. False when scope has no control.
bool focusNext(QWidget* scope, bool forward);

// Gives the focus to the control scope chose last (the widget scope->focusWidget() names),
// else to its first control. For pages coming into view and for the engine's view.
void focusInto(QWidget* scope);

// Whether w is a control that takes focus from the keyboard (a Tab stop, leaving aside
// whether it is shown and enabled).
bool takesTabFocus(const QWidget* w);

// The ring around the focused control: a child of the window on top of everything, clear
// for the mouse, following the control as it moves. The rules make one per window.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    explicit FocusRing(QWidget* window);
    // The control the ring is around, or nothing.
    QWidget* target() const { return m_target; }
    void setTarget(QWidget* target);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void watch(bool on);

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched;
    // The whole ring in this widget's coordinates; the widget itself may be clipped.
    QRect m_ring;
};

// The ring of the window of w, if one was made.
FocusRing* focusRingOf(QWidget* w);

}  // namespace ui
