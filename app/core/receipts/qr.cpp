/*
 * Turns a text into a QR matrix and the matrix into merged black rectangles, which paint fills
 * with the painter's origin as the top left corner of the box.
 */
#include "core/receipts/qr.h"

#include <qrcodegen/qrcodegen.hpp>

#include <algorithm>

namespace {
constexpr double kGrow = 0.25;
}

QrMatrix QrMatrix::encode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::vector<std::uint8_t> bytes(utf8.begin(), utf8.end());
    const std::vector<qrcodegen::QrSegment> segments{qrcodegen::QrSegment::makeBytes(bytes)};
    // With -1 the encoder picks the mask itself. Boosting is off, so the level stays LOW even when
    // the version has room to spare; a text too long for version 40 makes the encoder throw.
    const qrcodegen::QrCode code = qrcodegen::QrCode::encodeSegments(
        segments, qrcodegen::QrCode::Ecc::LOW, 1, 40, -1, /*boostEcl=*/false);
    QrMatrix m;
    m.version = code.getVersion();
    m.size = code.getSize();
    m.modules.resize(size_t(m.size) * size_t(m.size));
    for (int y = 0; y < m.size; ++y)
        for (int x = 0; x < m.size; ++x)
            m.modules[size_t(y) * size_t(m.size) + size_t(x)] = code.getModule(x, y);
    return m;
}

QList<QRectF> QrPainter::darkRuns(const QSizeF& box) const {
    const QrMatrix m = QrMatrix::encode(m_data);
    // The code is a centred square: a 210 x 250 box with 21 modules gives cells of 10 and dy 20,
    // so seven dark modules opening the first row become (-0.25, 19.75, 70.5, 10.5).
    const double side = std::min(box.width(), box.height());
    const double dx = (box.width() - side) / 2;
    const double dy = (box.height() - side) / 2;
    const double cell = side / m.size;
    QList<QRectF> out;
    for (int r = 0; r < m.size; ++r) {
        int c = 0;
        while (c < m.size) {
            const bool dark = m.dark(c, r);
            int k = 1;
            while (c + k < m.size && m.dark(c + k, r) == dark)
                ++k;
            if (dark)
                out.append(QRectF(dx + c * cell - kGrow, dy + r * cell - kGrow,
                                  k * cell + 2 * kGrow, cell + 2 * kGrow));
            c += k;
        }
    }
    return out;
}

void QrPainter::paint(QPainter& painter, const QSizeF& box) const {
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0));
    const QList<QRectF> runs = darkRuns(box);
    for (const QRectF& r : runs)
        painter.fillRect(r, QColor(0, 0, 0));
    painter.restore();
}
