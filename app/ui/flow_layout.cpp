/*
 * Places layout items in rows that wrap at the available width. heightForWidth and setGeometry
 * both go through arrange, the first only measuring and the second also moving the items, so the
 * reported height follows the same wrapping as the placement. The layout owns the items in its
 * list until takeAt hands one out.
 */
#include "ui/flow_layout.h"

#include <QWidget>

#include <utility>

namespace ui {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    // Rows can wrap down to a single item, so the largest item sets the minimum, not the sum.
    for (QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One line of everything; heightForWidth gives the wrapped height.
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        width += s.width() + (width > 0 ? m_hSpacing : 0);
        height = qMax(height, s.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    // The items of the current line with their sizes, placed once the line is full.
    QList<std::pair<QLayoutItem*, QSize>> line;
    const auto placeLine = [&] {
        if (!apply || line.isEmpty())
            return;
        // x stands one spacing past the last item. Two items 40 wide, spacing 8, area 100: x is
        // 96, used 88, and a centred row starts at 6.
        const int used = x - m_hSpacing - area.x();
        int at = area.x() + (m_centred ? qMax(0, (area.width() - used) / 2) : 0);
        for (const auto& [item, s] : line) {
            item->setGeometry(QRect(QPoint(at, y), s));
            at += s.width() + m_hSpacing;
        }
        line.clear();
    };
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        // A row's first item never wraps, even when wider than the area. QRect::right() is x +
        // width - 1, hence the + 1.
        if (x > area.x() && x + s.width() > area.right() + 1) {
            // Must run before x and y change, since placeLine reads them by reference.
            placeLine();
            x = area.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        line.append({item, s});
        x += s.width() + m_hSpacing;
        lineHeight = qMax(lineHeight, s.height());
    }
    // No later item wraps the last row, so it is placed here.
    placeLine();
    // y started below the top margin, so the height covers both margins.
    return y + lineHeight - rect.y() + m.bottom();
}

}  // namespace ui
