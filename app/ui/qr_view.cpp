/*
 * Draws a QR code in a fixed square widget, handing each paint to a QrPainter that setData
 * replaces.
 */
#include "ui/qr_view.h"

#include <QPainter>

namespace ui {

QrCode::QrCode(QString data, QWidget* parent) : QWidget(parent), m_painter(std::move(data)) {
    setFixedSize(kSide, kSide);
}

void QrCode::setData(QString data) {
    QrPainter next(std::move(data));
    // Must be asked before the next line overwrites the old painter.
    const bool changed = next.shouldRepaint(m_painter);
    m_painter = std::move(next);
    if (changed)
        update();
}

void QrCode::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.paint(painter, QSizeF(width(), height()));
}

}  // namespace ui
