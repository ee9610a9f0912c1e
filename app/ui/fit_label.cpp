#include "ui/fit_label.h"

#include "ui/theme.h"

#include <QEvent>
#include <QPainter>

namespace ui {

FitLabel::FitLabel(int largestPixels, int smallestPixels, QWidget* parent)
    : QLabel(parent),
      m_largest(largestPixels),
      m_smallest(qMin(smallestPixels, largestPixels)),
      m_color(kText) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setFont(fontAt(m_largest));
}

void FitLabel::setText(const QString& text) {
    QLabel::setText(text);
    fit();
}

void FitLabel::setColor(const QColor& color) {
    m_color = color;
    update();
}

QFont FitLabel::fontAt(int pixels) const {
    QFont f = font();
    f.setPixelSize(pixels);
    f.setBold(true);
    return f;
}

QSize FitLabel::sizeAt(int pixels) const {
    const QFontMetrics fm(fontAt(pixels));
    const QMargins m = contentsMargins();
    // The height of the largest size always: the row does not jump as the figure shrinks.
    return {fm.horizontalAdvance(text()) + m.left() + m.right(),
            QFontMetrics(fontAt(m_largest)).height() + m.top() + m.bottom()};
}

QSize FitLabel::sizeHint() const {
    return sizeAt(m_largest);
}

QSize FitLabel::minimumSizeHint() const {
    return sizeAt(m_smallest);
}

int FitLabel::shownPixelSize() const {
    const int room = contentsRect().width();
    int px = m_largest;
    while (px > m_smallest && QFontMetrics(fontAt(px)).horizontalAdvance(text()) > room)
        --px;
    return px;
}

void FitLabel::fit() {
    const int px = shownPixelSize();
    if (font().pixelSize() == px)
        return;
    m_fitting = true;
    setFont(fontAt(px));
    m_fitting = false;
}

void FitLabel::paintEvent(QPaintEvent*) {
    fit();
    QPainter p(this);
    p.setFont(font());
    p.setPen(isEnabled() ? m_color : kDisabledText);
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, text());
}

void FitLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void FitLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A font from outside (the theme) changes the family; the size stays the label's own.
    if (event->type() == QEvent::FontChange && !m_fitting)
        fit();
}

}  // namespace ui
