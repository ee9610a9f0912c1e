/*
 * Fits a stored text into the label's width and hands QLabel the result, with line breaks already
 * in place when several lines are allowed. fitted() does the work for both painting and height, so
 * the height a layout reserves agrees with the lines shown. It reads the stored text, never the
 * shortened one, so a label that grows gets its words back.
 */
#include "ui/elided_label.h"

#include <QEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // An explicit minimum overrides the minimum hint's width in a layout, so the label can be
    // squeezed below its text.
    setMinimumWidth(1);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == m_full && !text.isEmpty())
        return;
    m_full = text;
    fit();
    updateGeometry();
}

void ElidedLabel::setMaxLines(int lines) {
    m_maxLines = std::max(1, lines);
    setWordWrap(m_maxLines > 1);
    fit();
    updateGeometry();
}

// Never below 1, even when the margins use up the width. A width of 200 with side margins of 4 and
// a margin() of 2 leaves 188.
int ElidedLabel::roomAt(int width) const {
    const QMargins m = contentsMargins();
    return std::max(1, width - m.left() - m.right() - 2 * margin());
}

// Both pointers are optional, and their defaults are set first so that the early returns leave
// them valid.
QString ElidedLabel::fitted(int room, int* lines, bool* cut) const {
    if (lines)
        *lines = 1;
    if (cut)
        *cut = false;
    if (textFormat() != Qt::PlainText)
        return m_full;
    const QFontMetrics metrics = fontMetrics();
    if (m_maxLines == 1) {
        const QString shown = metrics.elidedText(m_full, Qt::ElideRight, room);
        if (cut)
            *cut = shown != m_full;
        return shown;
    }
    // The lines the label would wrap the text into; what the last one shown cannot hold ends in
    // an ellipsis.
    QTextLayout layout(m_full, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        // The last permitted line takes all the remaining text, not just its own share, so that
        // eliding shows whether anything is lost. With three lines allowed, this happens once two
        // are stored.
        if (int(shown.size()) == m_maxLines - 1) {
            const QString rest = m_full.mid(line.textStart()).trimmed();
            const QString last = metrics.elidedText(rest, Qt::ElideRight, room);
            if (cut)
                *cut = last != rest;
            shown.append(last);
            break;
        }
        // Trimming drops the space at which the line was broken.
        shown.append(m_full.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines)
        *lines = std::max(1, int(shown.size()));
    return shown.join(QLatin1Char('\n'));
}

QSize ElidedLabel::sizeHint() const {
    const QSize shown = QLabel::sizeHint();
    if (textFormat() != Qt::PlainText || m_maxLines > 1)
        return shown;
    // The room fit() needs to show the whole text: its advance (QLabel's own hint measures
    // the ink, a pixel or two less for some texts, and the text would be elided at that width).
    const QMargins m = contentsMargins();
    // Rounded up because widget widths are whole pixels: an advance of 83.2 needs 84, and at 83
    // the text would be elided.
    const int need = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_full)));
    return QSize(need + m.left() + m.right() + 2 * margin(), shown.height());
}

QSize ElidedLabel::minimumSizeHint() const {
    if (m_maxLines == 1)
        return QLabel::minimumSizeHint();
    // Wrapped: as narrow as a word, and at least one line high.
    const QMargins m = contentsMargins();
    return QSize(1, fontMetrics().lineSpacing() + m.top() + m.bottom() + 2 * margin());
}

bool ElidedLabel::hasHeightForWidth() const {
    return m_maxLines > 1 && textFormat() == Qt::PlainText;
}

int ElidedLabel::heightForWidth(int width) const {
    if (!hasHeightForWidth())
        return QLabel::heightForWidth(width);
    // Two lines at a spacing of 18 with top and bottom margins of 4 and no margin() come to 44.
    int lines = 1;
    fitted(roomAt(width), &lines);
    const QMargins m = contentsMargins();
    return lines * fontMetrics().lineSpacing() + m.top() + m.bottom() + 2 * margin();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // New metrics can change what fits without any resize.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit();
}

void ElidedLabel::fit() {
    bool cut = false;
    const QString shown = fitted(roomAt(width()), nullptr, &cut);
    // Setting only a changed text spares needless layout requests from within a resize.
    if (text() != shown)
        setText(shown);
    // The cut flag decides, not a comparison with m_full: a wrapped text differs by its line
    // breaks even when no word is missing.
    const QString tip = cut ? m_full : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}

}  // namespace ui
