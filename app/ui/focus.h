#pragma once
// The keyboard rules every screen gets without doing anything for them:
// - Buttons, chips, tiles and rows take the focus by Tab only: a click or a tap never moves
//   the keys (a barcode scanner types into whatever has them). Fields still take it by a
//   click. The rule is applied when a widget is first polished.
// - Tab visits every control in reading order (top to bottom, left to right within a row, a
//   field before the buttons inside it, a panel's controls together), Shift+Tab the reverse;
//   inside an open popup Tab stays in it. A control marked with setTabLast() comes after the
//   other controls of its window or popup.
// - Enter, keypad Enter and Space press the focused control only when Tab brought the keys
//   there; on a control that got them any other way they do nothing. When Qt moves the keys
//   on because the control they were on was disabled or hidden, the control they land on
//   (in the same popup or window) keeps that standing.
// - While a popup is open over a window, no widget of the window behind it gets the keys.
// - A drop-down or spin box takes the mouse wheel only while it has the keys; otherwise the
//   wheel scrolls what holds it.
// - One focus ring, drawn by the theme around the focused field, or around the focused
//   control when Return and Space press it.
// The plug-ins' own dialogs (QDialog windows) keep the platform's behaviour.
//
// A screen decides where the keys go first by giving that control the focus while it is
// built (field->setFocus()); the engine's view and the navigator pass the focus on to it.
// Without such a choice a page opens on its first field, or on nothing (the page itself).
// A screen that owns the keys (the till's search field) names its focus home: whenever a
// popup it opened closes or a page it pushed pops, the home has the keys again.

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
// else as focusFirst does. For pages coming into view and for the engine's view.
void focusInto(QWidget* scope);
// Gives the focus to scope's focus home, else to its first field, else to scope itself.
void focusFirst(QWidget* scope);

// Whether w is a control that takes focus from the keyboard (a Tab stop, leaving aside
// whether it is shown and enabled).
bool takesTabFocus(const QWidget* w);

// Whether w is a field: a text input, a number or date input, a drop-down or a calendar.
bool isField(const QWidget* w);
// The first shown, enabled field of scope in reading order that takes typing, else its first
// drop-down, else nothing.
QWidget* firstField(QWidget* scope);

// Whether the keys came to w, which has them now, by a press of Tab or Shift+Tab, or by a
// move Qt made from such a control when it was disabled or hidden.
bool reachedByTab(const QWidget* w);
// Gives w the keys as it had them before: reached by Tab when was, otherwise as given by the
// program.
void giveFocusBack(QWidget* w, bool byTab);

// Gives the keys to a button whose press changes nothing (the OK of a message), so that
// Return and Space press it as if Tab had brought the keys there. Never for a button that
// discards, cancels, returns, deletes, removes or pays.
void focusNeutralAnswer(QWidget* button);

// The field that gets the keys back whenever something scope opened closes (see above).
void setFocusHome(QWidget* scope, QWidget* home);
// The focus home of the nearest scope around w (w included), or nothing.
QWidget* focusHomeOf(const QWidget* w);

// Puts w after the other controls of its window or popup in the Tab order.
void setTabLast(QWidget* w);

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
