#pragma once
// A rasterised page as PNG bytes, made for speed rather than for the smallest file.

#include <QByteArray>
#include <QImage>

namespace printing {

// The page laid on white paper (a PDF page without a painted background renders transparent,
// and transparent pixels would turn black in a JPEG), as an 8-bit palette PNG. A page of at
// most 256 colours keeps them exactly; on a page with more (anti-aliased text on coloured
// bands) greys stay within one step of their value and the most used colours stay exact, the
// rare rest taking the nearest colour of the palette.
// The image is taken over and used as the work space: a page picture is large, and fresh
// memory is much of what it costs to make.
QByteArray pagePng(QImage page);

}  // namespace printing
