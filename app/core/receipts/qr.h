#pragma once
// Paints a text as a QR code: byte mode, error correction L, the smallest version that holds
// the text and the standard mask choice. Only the dark modules are drawn, in black, with no
// quiet zone and no background; the caller supplies the white surface around it.

#include <QList>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

namespace qrcodegen {
class QrCode;
}

// The module matrix of a text (its UTF-8 bytes): true is dark. Side N = 4 x version + 17.
struct QrMatrix {
    int version = 0;
    int size = 0;
    std::vector<bool> modules;  // row-major, size x size
    bool dark(int x, int y) const { return modules[size_t(y) * size_t(size) + size_t(x)]; }

    static QrMatrix encode(const QString& text);
};

class QrPainter {
public:
    explicit QrPainter(QString data) : m_data(std::move(data)) {}

    const QString& data() const { return m_data; }

    // The filled rectangles for a box of the given size: one per run of dark modules in a row,
    // grown by a quarter pixel on every side so that neighbouring runs leave no seam.
    QList<QRectF> darkRuns(const QSizeF& box) const;
    void paint(QPainter& painter, const QSizeF& box) const;
    bool shouldRepaint(const QrPainter& old) const { return old.m_data != m_data; }

private:
    QString m_data;
};
