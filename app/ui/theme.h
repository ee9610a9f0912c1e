#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace ui {

// The brand colours.
inline const QColor kBrand = QColor::fromRgba(0xFFFE7F13);
inline const QColor kPageBackground = QColor::fromRgba(0xFFF6F7F9);

// Minimum height and corner radius of filled buttons, in logical pixels.
inline constexpr int kButtonMinHeight = 48;
inline constexpr int kButtonRadius = 12;

// The application's look: seeded from the brand orange, a light page background, dense
// white-filled outlined text fields and tall rounded filled buttons.
QString appStyleSheet();
// Applies the palette and style sheet to a root widget and everything inside it.
void applyTheme(QWidget* root);

}  // namespace ui
