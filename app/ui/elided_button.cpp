/*
 * Keeps the whole text apart from the text on show, so the button can ask for its full width while
 * displaying a shortened form. Resizes, font or style changes and new texts lead to fit(), which
 * picks the form and the tooltip.
 */
#include "ui/elided_button.h"

#include <QEvent>
#include <QFontMetrics>

namespace ui {

ElidedButton::ElidedButton(QWidget* parent) : QPushButton(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedButton::setFullText(const QString& text) {
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    m_shown = text;
    setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    updateGeometry();
    // Fitted once the layout has given the button its width for the new text.
    QMetaObject::invokeMethod(this, &ElidedButton::fit, Qt::QueuedConnection);
}

// m_shown must match the text set on the button, or this difference is wrong. It holds a single
// "&" where text() has two, as the doubled one is drawn as one.
int ElidedButton::chrome() const {
    return QPushButton::sizeHint().width() - fontMetrics().horizontalAdvance(m_shown);
}

// With a base hint of 120 and a shown text of 80, the chrome is 40; a full text of 200 then asks
// for 240, however short the shown form is.
QSize ElidedButton::sizeHint() const {
    const QSize shown = QPushButton::sizeHint();
    return QSize(chrome() + fontMetrics().horizontalAdvance(m_full), shown.height());
}

QSize ElidedButton::minimumSizeHint() const {
    const QSize shown = QPushButton::sizeHint();
    // A text narrower than the ellipsis keeps its own smaller width as the minimum.
    const int least = chrome() + fontMetrics().horizontalAdvance(QStringLiteral("…"));
    return QSize(std::min(least, sizeHint().width()), shown.height());
}

void ElidedButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    fit();
}

void ElidedButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit();
}

void ElidedButton::fit() {
    const int room = width() - chrome();
    const QString shown = fontMetrics().horizontalAdvance(m_full) <= room
                              ? m_full
                              : fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, room));
    if (shown != m_shown) {
        m_shown = shown;
        // A button reads "&" as the mark of its Alt key: a name's "&" is shown as it is.
        setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
    }
    const QString tip = shown == m_full ? QString() : m_full;
    if (toolTip() != tip)
        setToolTip(tip);
}

}  // namespace ui
