#pragma once
// The column a form or list page keeps its rows in: centred in a scroll area, no wider than
// a line of it reads well at, with the spare width shared by the two sides.

#include <QMargins>
#include <Qt>

class QScrollArea;
class QWidget;

namespace ui {

// Gives the scroll area (resizable, frameless, drag scrolling) a canvas holding the column
// between two stretches, inset by margins, and returns the column. The column takes all the
// width it may have up to maxWidth and stands in the canvas by alignment (top, or centred
// upright); the caller gives it its layout.
QWidget* centredColumn(QScrollArea* scroll, const QMargins& margins, int maxWidth,
                       Qt::Alignment alignment);

}  // namespace ui
