#include "ui/fit_label.h"

#include <QEvent>
#include <QFontMetrics>

namespace ui {

FitLabel::FitLabel(int largestPixels, QWidget* parent)
    : QLabel(parent), m_largest(std::max(int(kSmallestPixels), largestPixels)), m_shown(m_largest) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont f = font();
    f.setPixelSize(m_largest);
    f.setBold(true);
    QLabel::setFont(f);
}

void FitLabel::setText(const QString& text) {
    m_full = text;
    QLabel::setText(text);
    fit();
}

QFont FitLabel::sized(int pixels) const {
    QFont f = font();
    f.setPixelSize(pixels);
    return f;
}

void FitLabel::fit() {
    const int room = contentsRect().width() - 2 * margin();
    int px = m_largest;
    // The application font's digits are all of one width, so a figure's width grows with its
    // length alone; a few steps down find the size.
    while (px > kSmallestPixels && QFontMetrics(sized(px)).horizontalAdvance(m_full) > room)
        --px;
    const QFontMetrics metrics(sized(px));
    const QString shown = metrics.horizontalAdvance(m_full) > room
                              ? metrics.elidedText(m_full, Qt::ElideRight, std::max(0, room))
                              : m_full;
    if (shown != text())
        QLabel::setText(shown);
    const QString tip = shown == m_full ? QString() : m_full;
    if (toolTip() != tip)
        setToolTip(tip);
    if (px == m_shown && font().pixelSize() == px)
        return;
    m_shown = px;
    QLabel::setFont(sized(px));
}

QSize FitLabel::sizeHint() const {
    // As wide as the text at its largest; as tall as the largest size, whatever size shows, so
    // a card does not change its height with its figure.
    const QFontMetrics large(sized(m_largest));
    return QSize(large.horizontalAdvance(m_full) + 2 * margin(), minimumSizeHint().height());
}

QSize FitLabel::minimumSizeHint() const {
    const QFontMetrics large(sized(m_largest));
    return QSize(QFontMetrics(sized(kSmallestPixels)).horizontalAdvance(QStringLiteral("0")),
                 large.height() + 2 * margin());
}

void FitLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void FitLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A style sheet or a new application font may bring another family: fit again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        if (font().pixelSize() != m_shown || !font().bold()) {
            QFont f = font();
            f.setBold(true);
            f.setPixelSize(m_shown);
            QLabel::setFont(f);
        }
        fit();
    }
}

}  // namespace ui
