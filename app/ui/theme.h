#pragma once

#include <QColor>

namespace ui {

// The brand colours.
inline const QColor kBrand = QColor::fromRgba(0xFFFE7F13);
inline const QColor kPageBackground = QColor::fromRgba(0xFFF6F7F9);

}  // namespace ui
