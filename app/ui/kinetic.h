#pragma once
// Drag scrolling for a till screen that is touched as much as clicked.

class QAbstractScrollArea;

namespace ui {

// The area's content follows a finger or a held left button and runs on after a flick. A tap
// still reaches the content at once, and a drag is not taken as a tap where it ends. Item views
// scroll by pixel, as a finger moves.
// A press on a drop-down or a spin box in the area is held until it is known to be a tap: a tap
// reaches the control as it lifts (the list opens, the value steps, the keys go to it), while a
// drag that began on it scrolls the area and leaves the control, its value and the keys as they
// were.
void enableDragScroll(QAbstractScrollArea* area);
// Whether enableDragScroll was called for the area.
bool dragScrolls(const QAbstractScrollArea* area);

}  // namespace ui
