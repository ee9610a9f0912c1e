#pragma once
// What a widget draws, read from its pixels.

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>

namespace support {

// How many pixels w draws in colour, each channel within tolerance: a text shows its colour
// where its strokes cover whole pixels.
inline int pixelsOf(QWidget* w, const QColor& colour, int tolerance = 8) {
    const QImage picture = w->grab().toImage();
    int count = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

}  // namespace support
