#pragma once
// Drag scrolling for a till screen that is touched as much as clicked.

class QAbstractScrollArea;

namespace ui {

// The area's content follows a finger or a held left button and runs on after a flick. A tap
// still reaches the content at once, and a drag is not taken as a tap where it ends. Item views
// scroll by pixel, as a finger moves.
void enableDragScroll(QAbstractScrollArea* area);
// Whether enableDragScroll was called for the area.
bool dragScrolls(const QAbstractScrollArea* area);

}  // namespace ui
