#include "ui/lazy_column.h"

#include "ui/kinetic.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QScrollBar>

#include <algorithm>

namespace ui {

void LazyColumn::Heights::reset(int count, int estimate) {
    m_estimate = std::max(1, estimate);
    m_measured.assign(size_t(std::max(0, count)), -1);
    m_tree.assign(m_measured.size() + 1, 0);
}

void LazyColumn::Heights::set(int index, int height) {
    const int old = m_measured[size_t(index)];
    const int64_t change = int64_t(height) - (old >= 0 ? old : m_estimate);
    m_measured[size_t(index)] = height;
    if (change == 0)
        return;
    for (size_t i = size_t(index) + 1; i < m_tree.size(); i += i & (~i + 1))
        m_tree[i] += change;
}

int64_t LazyColumn::Heights::before(int index) const {
    int64_t sum = int64_t(index) * m_estimate;
    for (size_t i = size_t(index); i > 0; i -= i & (~i + 1))
        sum += m_tree[i];
    return sum;
}

int LazyColumn::Heights::at(int64_t offset) const {
    const size_t n = m_measured.size();
    if (n == 0)
        return -1;
    // The largest number of leading records whose heights add up to no more than offset.
    size_t pos = 0;
    int64_t acc = 0;
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2) {
        const size_t next = pos + step;
        if (next <= n && int64_t(next) * m_estimate + acc + m_tree[next] <= offset) {
            pos = next;
            acc += m_tree[next];
        }
    }
    return int(std::min(pos, n - 1));
}

LazyColumn::LazyColumn(int estimatedHeight, MakeItem make, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_estimate(std::max(1, estimatedHeight)),
      m_make(std::move(make)) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    m_heights.reset(0, m_estimate);
    ui::enableDragScroll(this);
}

void LazyColumn::setHeader(QWidget* header) {
    if (m_header)
        m_header->removeEventFilter(this);
    m_header = header;
    if (header) {
        header->setParent(viewport());
        header->installEventFilter(this);
        header->show();
    }
    layoutItems();
}

void LazyColumn::setMargins(const QMargins& margins) {
    m_margins = margins;
    m_width = -1;
    layoutItems();
}

void LazyColumn::setSpacing(int spacing) {
    m_spacing = std::max(0, spacing);
    m_width = -1;
    layoutItems();
}

void LazyColumn::setWholeUpTo(int count) {
    m_wholeUpTo = std::max(0, count);
    layoutItems();
}

void LazyColumn::setCount(int count) {
    while (!m_made.empty())
        drop(m_made.begin()->first);
    m_count = std::max(0, count);
    m_heights.reset(m_count, m_estimate + m_spacing);
    layoutItems();
}

QList<QWidget*> LazyColumn::items() const {
    QList<QWidget*> out;
    out.reserve(qsizetype(m_made.size()));
    for (const auto& [index, widget] : m_made)
        out.append(widget);
    return out;
}

int LazyColumn::indexOf(const QWidget* item) const {
    for (const auto& [index, widget] : m_made) {
        if (widget == item)
            return index;
    }
    return -1;
}

QWidget* LazyColumn::showItem(int index) {
    if (index < 0 || index >= m_count)
        return nullptr;
    if (!m_made.count(index)) {
        // Not made yet: go to where the estimate puts it, then make it and its neighbours.
        verticalScrollBar()->setValue(int(topOf(index)));
        layoutItems();
    }
    keepInView(index);
    auto it = m_made.find(index);
    return it == m_made.end() ? nullptr : it->second;
}

void LazyColumn::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutItems();
}

void LazyColumn::scrollContentsBy(int, int) {
    // Made at once, so that a scrolled frame never shows a gap.
    layoutItems();
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::LayoutRequest && widget) {
        // A record's or the header's content changed size: measure it again, and place what
        // follows it at once, so that nothing overlaps for a frame.
        const int index = indexOf(widget);
        bool moved = widget == m_header;
        if (index >= 0) {
            const int height = heightOf(widget, contentWidth()) + m_spacing;
            moved = m_heights.height(index) != height;
            m_heights.set(index, height);
        }
        if (moved) {
            if (m_laying)
                scheduleLayout();
            else
                layoutItems();
        }
    } else if (event->type() == QEvent::FocusIn && widget) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            const int index = itemOf(widget);
            if (index >= 0)
                keepInView(index);
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool LazyColumn::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    const int index = focus ? itemOf(focus) : -1;
    if (index >= 0) {
        const QList<QWidget*> own = focusables(m_made.at(index));
        const bool leaving = own.isEmpty() || (next ? own.last() == focus : own.first() == focus);
        if (leaving) {
            // The neighbour may not be made yet: make it, then give it the keys. A few records
            // without anything to focus (headings) are passed over.
            const int step = next ? 1 : -1;
            for (int i = index + step, seen = 0; i >= 0 && i < m_count && seen < 50;
                 i += step, ++seen) {
                QWidget* item = showItem(i);
                const QList<QWidget*> theirs = item ? focusables(item) : QList<QWidget*>();
                if (!theirs.isEmpty()) {
                    (next ? theirs.first() : theirs.last())
                        ->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                    return true;
                }
            }
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

int LazyColumn::heightOf(QWidget* widget, int width) {
    widget->ensurePolished();
    int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    if (height < 0)
        height = widget->sizeHint().height();
    return std::clamp(height, widget->minimumHeight(), widget->maximumHeight());
}

int LazyColumn::contentWidth() const {
    return std::max(0, viewport()->width() - m_margins.left() - m_margins.right());
}

int64_t LazyColumn::itemsTop() const {
    const bool gap = m_header && m_headerHeight > 0 && m_count > 0;
    return m_margins.top() + m_headerHeight + (gap ? m_spacing : 0);
}

int64_t LazyColumn::contentHeight() const {
    const int64_t items = m_heights.before(m_count) - (m_count > 0 ? m_spacing : 0);
    return itemsTop() + items + m_margins.bottom();
}

void LazyColumn::scheduleLayout() {
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_layoutPending = false;
            layoutItems();
        },
        Qt::QueuedConnection);
}

void LazyColumn::layoutItems() {
    if (m_laying)
        return;
    m_laying = true;
    m_passClock.start();
    const std::vector<int> before = [this] {
        std::vector<int> made;
        for (const auto& entry : m_made)
            made.push_back(entry.first);
        return made;
    }();
    // A measurement above the view, or at its end, moves what shows; a few passes settle it,
    // and a list that keeps moving goes on settling in the next pass of the event loop.
    bool settled = false;
    for (int pass = 0; pass < 16 && !settled; ++pass)
        settled = placeOnce();
    if (!settled)
        scheduleLayout();
    std::vector<int> after;
    for (const auto& entry : m_made)
        after.push_back(entry.first);
    if (after != before) {
        // Children in record order (a record made while scrolling up comes last otherwise),
        // and the focus chain with them.
        for (const auto& [index, widget] : m_made)
            widget->raise();
        chainFocus();
    }
    m_laying = false;
}

bool LazyColumn::placeOnce() {
    const int width = contentWidth();
    if (width != m_width) {
        // Every height depends on the width.
        m_width = width;
        m_heights.reset(m_count, m_estimate + m_spacing);
    }
    m_headerHeight = m_header && !m_header->isHidden() ? heightOf(m_header, width) : 0;
    QScrollBar* bar = verticalScrollBar();
    const int view = viewport()->height();
    const int64_t value = bar->value();

    // The record at the top of the view, and how far into it the view starts: it stays where
    // it is while the records around it are measured. A view at the end stays at the end.
    const bool atEnd = value > 0 && value >= bar->maximum();
    int anchor = -1;
    int64_t into = 0;
    if (m_count > 0 && value > itemsTop() && !atEnd) {
        anchor = m_heights.at(value - itemsTop());
        into = value - topOf(anchor);
    }

    int first = 0;
    int last = -1;
    bool later = false;
    if (m_count > 0) {
        const bool whole = m_count <= m_wholeUpTo;
        auto ensure = [this, width](int i) {
            QWidget* widget = make(i);
            if (!m_heights.measured(i))
                m_heights.set(i, heightOf(widget, width) + m_spacing);
        };
        // What shows, whatever it takes; then outwards from it, a view's height below and
        // above, for as long as a pass may take (the rest in the passes after), so that no
        // pass holds the thread long and the records made always follow one another.
        first = whole ? 0 : m_heights.at(std::max<int64_t>(0, value - itemsTop()));
        last = first - 1;
        while (last + 1 < m_count && (whole || topOf(last + 1) < value + view))
            ensure(++last);
        auto more = [this, &later](int i) {
            if (m_made.count(i))
                return true;
            if (m_passClock.elapsed() < kPassBudgetMs)
                return true;
            later = true;
            return false;
        };
        while (last + 1 < m_count && topOf(last + 1) < value + 2 * view && more(last + 1))
            ensure(++last);
        while (first > 0 && topOf(first) > value - view && more(first - 1))
            ensure(--first);
    }
    for (auto it = m_made.begin(); it != m_made.end();) {
        const int index = it->first;
        ++it;
        if (index < first || index > last)
            drop(index);
    }

    const int64_t range = std::max<int64_t>(0, contentHeight() - view);
    int64_t want = atEnd ? range : anchor >= 0 ? topOf(anchor) + into : value;
    want = std::clamp<int64_t>(want, 0, range);
    {
        const QSignalBlocker quiet(bar);
        bar->setRange(0, int(range));
        bar->setPageStep(view);
        bar->setValue(int(want));
    }
    if (want != value)
        return false;

    if (m_header)
        m_header->setGeometry(m_margins.left(), int(m_margins.top() - value), width,
                              m_headerHeight);
    for (const auto& [index, widget] : m_made) {
        const int64_t pitch = m_heights.before(index + 1) - m_heights.before(index);
        const int height = int(std::max<int64_t>(0, pitch - m_spacing));
        widget->setGeometry(m_margins.left(), int(topOf(index) - value), width, height);
        widget->show();
    }
    if (later)
        scheduleLayout();
    return true;
}

QWidget* LazyColumn::make(int index) {
    auto it = m_made.find(index);
    if (it != m_made.end())
        return it->second;
    QWidget* widget = m_make ? m_make(index) : nullptr;
    if (!widget)
        widget = new QWidget;
    widget->setParent(viewport());
    widget->installEventFilter(this);
    m_made.emplace(index, widget);
    return widget;
}

void LazyColumn::drop(int index) {
    auto it = m_made.find(index);
    if (it == m_made.end())
        return;
    QWidget* widget = it->second;
    m_made.erase(it);
    // Hiding the focused record would hand the keys to the next widget in the chain, and
    // scroll to it; the column holds them instead.
    QWidget* focus = QApplication::focusWidget();
    if (focus && (focus == widget || widget->isAncestorOf(focus)))
        setFocus(Qt::OtherFocusReason);
    widget->removeEventFilter(this);
    widget->hide();
    // Out of the page at once (a search of the page's children must not find it), deleted
    // once the event that dropped it has ended.
    widget->setParent(nullptr);
    widget->deleteLater();
}

void LazyColumn::chainFocus() {
    QWidget* previous = this;
    auto follow = [&previous, this](QWidget* root) {
        for (QWidget* w : focusables(root)) {
            QWidget::setTabOrder(previous, w);
            w->installEventFilter(this);
            previous = w;
        }
    };
    if (m_header)
        follow(m_header);
    for (const auto& [index, widget] : m_made)
        follow(widget);
}

void LazyColumn::keepInView(int index) {
    auto it = m_made.find(index);
    if (it == m_made.end())
        return;
    QWidget* widget = it->second;
    QScrollBar* bar = verticalScrollBar();
    const int view = viewport()->height();
    const int64_t top = topOf(index);
    const int64_t bottom = top + widget->height();
    if (top < bar->value())
        bar->setValue(int(top));
    else if (bottom > bar->value() + view)
        bar->setValue(int(std::min(top, bottom - view)));
}

int LazyColumn::itemOf(const QWidget* widget) const {
    const QWidget* w = widget;
    while (w && w->parentWidget() != viewport())
        w = w->parentWidget();
    return w ? indexOf(w) : -1;
}

QList<QWidget*> LazyColumn::focusables(QWidget* item) const {
    QList<QWidget*> out;
    auto takes = [](QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) != 0; };
    if (takes(item))
        out.append(item);
    for (QWidget* w : item->findChildren<QWidget*>()) {
        if (takes(w) && w->isEnabled() && !w->isHidden())
            out.append(w);
    }
    return out;
}

}  // namespace ui
