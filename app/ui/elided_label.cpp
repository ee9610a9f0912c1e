#include "ui/elided_label.h"

#include <QEvent>

#include <algorithm>

namespace ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(1);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    fit();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
    const QSize shown = QLabel::sizeHint();
    if (textFormat() != Qt::PlainText)
        return shown;
    const QFontMetrics metrics = fontMetrics();
    return QSize(
        shown.width() - metrics.horizontalAdvance(text()) + metrics.horizontalAdvance(m_full),
        shown.height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit();
}

void ElidedLabel::fit() {
    QString shown = m_full;
    if (textFormat() == Qt::PlainText)
        shown = fontMetrics().elidedText(m_full, Qt::ElideRight,
                                         std::max(1, contentsRect().width() - 2 * margin()));
    if (text() != shown)
        setText(shown);
    const QString tip = shown == m_full ? QString() : m_full;
    if (toolTip() != tip)
        setToolTip(tip);
}

}  // namespace ui
