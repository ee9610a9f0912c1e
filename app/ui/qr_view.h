#pragma once
// The QR code view: a 220 x 220 box painted by QrPainter.

#include "core/receipts/qr.h"

#include <QWidget>

namespace ui {

class QrCode : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 220;

    explicit QrCode(QString data, QWidget* parent = nullptr);

    QString data() const { return m_painter.data(); }
    // Repaints only when the text changes.
    void setData(QString data);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QrPainter m_painter;
};

}  // namespace ui
