/*
 * Shows a long list through a small pool of row widgets that are rebound as the view moves.
 * Changes of count, size, bottom space or scroll position all end in placeRows, which works out
 * the visible range, keeps the rows already bound to it and binds spare ones to the rest. m_pool
 * and m_bound run in parallel, slot for slot. Rows sit pitch() pixels apart, one more than their
 * height, and paintEvent draws the dividers in that spare pixel.
 */
#include "ui/record_list.h"
#include "ui/kinetic.h"

#include "ui/theme.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

namespace ui {

RecordList::RecordList(int rowHeight, MakeRow make, BindRow bind, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_rowHeight(qMax(1, rowHeight)),
      m_make(std::move(make)),
      m_bind(std::move(bind)) {
    setFrameShape(QFrame::NoFrame);
    // The rows take the keys; the frame around them takes none, so Tab from a field above
    // reaches the first row.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    ui::enableDragScroll(this);
    m_empty = new QLabel(viewport());
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setTextFormat(Qt::PlainText);
    setRole(m_empty, TextRole::Muted);
    m_empty->show();
}

void RecordList::setCount(int count) {
    m_count = qMax(0, count);
    // Every row is bound again: the records behind the same places may be others now.
    std::fill(m_bound.begin(), m_bound.end(), -1);
    // Shrinking the range can clamp the scroll value, which re-enters placeRows through
    // scrollContentsBy at once, so the count and the cleared bindings are set first.
    updateScrollBar();
    placeRows();
}

void RecordList::setBottomSpace(int pixels) {
    if (pixels == m_bottomSpace)
        return;
    m_bottomSpace = qMax(0, pixels);
    updateScrollBar();
    placeRows();
}

void RecordList::setEmptyText(const QString& text) {
    m_empty->setText(text);
}

QWidget* RecordList::showRow(int index) {
    if (index < 0 || index >= m_count)
        return nullptr;
    QScrollBar* bar = verticalScrollBar();
    // Scrolls only as far as needed: with rows of 64 and a viewport of 400 at offset 0, record 9
    // has its top at 585 and its foot at 649, so the bar moves to 249.
    const int top = index * pitch();
    if (top < bar->value())
        bar->setValue(top);
    else if (top + m_rowHeight > bar->value() + viewport()->height())
        bar->setValue(top + m_rowHeight - viewport()->height());
    placeRows();
    return rowFor(index);
}

QWidget* RecordList::rowFor(int index) const {
    for (size_t i = 0; i < m_pool.size(); ++i) {
        // Asks about visibility relative to the viewport, so a row is found even while the list
        // itself is hidden.
        if (m_bound[i] == index && m_pool[i]->isVisibleTo(viewport()))
            return m_pool[i];
    }
    return nullptr;
}

void RecordList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
    placeRows();
}

void RecordList::scrollContentsBy(int, int) {
    placeRows();
    viewport()->update();
}

void RecordList::updateScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    // Ten records at a pitch of 65 with 80 of bottom space make 730, so a viewport of 400 scrolls
    // from 0 to 330.
    const int content = m_count == 0 ? 0 : m_count * pitch() + m_bottomSpace;
    bar->setRange(0, qMax(0, content - viewport()->height()));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(m_rowHeight / 2);
}

void RecordList::placeRows() {
    const int height = viewport()->height();
    const int width = viewport()->width();
    m_empty->setGeometry(24, 0, qMax(0, width - 48), height);
    m_empty->setVisible(m_count == 0);

    const int offset = verticalScrollBar()->value();
    const int first = offset / pitch();
    // At pitch 65, offset 100 and height 650 this gives records 1 to 11. An empty list, or a view
    // wholly inside the bottom space, leaves last below first and needs no rows.
    const int last = qMin(m_count - 1, (offset + height) / pitch());
    const int needed = qMax(0, last - first + 1);
    while (int(m_pool.size()) < needed) {
        QWidget* row = m_make(viewport());
        m_pool.push_back(row);
        m_bound.push_back(-1);
    }
    // Rows that still show their record keep it; the others take the records left over.
    std::vector<bool> taken(size_t(needed), false);
    std::vector<size_t> free;
    for (size_t i = 0; i < m_pool.size(); ++i) {
        const int b = m_bound[i];
        // The taken check lets only one slot keep a record; a second slot bound to it becomes
        // spare.
        if (b >= first && b <= last && !taken[size_t(b - first)]) {
            taken[size_t(b - first)] = true;
        } else {
            free.push_back(i);
        }
    }
    size_t next = 0;
    for (int index = first; index <= last; ++index) {
        if (taken[size_t(index - first)])
            continue;
        // Spare slots cannot run out: the pool holds at least needed rows, and each kept row fills
        // one of the needed places.
        const size_t slot = free[next++];
        m_bound[slot] = index;
        m_bind(m_pool[slot], index);
    }
    // Leftover rows are hidden and unbound but stay in the pool for later scrolling.
    for (; next < free.size(); ++next) {
        m_bound[free[next]] = -1;
        m_pool[free[next]]->hide();
    }
    for (size_t i = 0; i < m_pool.size(); ++i) {
        if (m_bound[i] < 0)
            continue;
        m_pool[i]->setGeometry(0, m_bound[i] * pitch() - offset, width, m_rowHeight);
        m_pool[i]->show();
    }
    viewport()->update();
}

void RecordList::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), kSurface);
    if (m_count == 0)
        return;
    const int offset = verticalScrollBar()->value();
    const int first = offset / pitch();
    const int last = qMin(m_count - 1, (offset + viewport()->height()) / pitch());
    // A divider under every row but the last.
    for (int index = first; index <= last && index < m_count - 1; ++index) {
        const int y = index * pitch() - offset + m_rowHeight;
        p.fillRect(QRect(16, y, viewport()->width() - 16, 1), kDivider);
    }
}

}  // namespace ui
