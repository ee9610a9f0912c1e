#pragma once
// Drop-down menus of tool buttons kept inside the button's window: the platform only keeps
// them on the screen, so on a narrow window at the screen's middle a menu opened from a
// button at the window's right edge would hang out past it.

class QMenu;

namespace ui {

// From now on, each time menu shows it is moved so that it lies inside the window of its
// parent widget (as far as it fits).
void keepInsideWindow(QMenu* menu);

}  // namespace ui
