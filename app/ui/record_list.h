#pragma once
// A scrolling list of records of one row height, separated by thin dividers, that makes only
// the rows that show: a pool of row widgets, each bound to the record at its place whenever
// the list scrolls, resizes or changes. When the list is empty a centred text stands there
// instead.
//
//     auto* list = new ui::RecordList(64, [](QWidget* parent) { return new Row(parent); },
//                                     [this](QWidget* row, int i) { fill(row, m_rows[i]); });
//     list->setCount(m_rows.size());

#include <QAbstractScrollArea>
#include <QString>

#include <functional>
#include <vector>

class QLabel;

namespace ui {

class RecordList : public QAbstractScrollArea {
    Q_OBJECT
public:
    using MakeRow = std::function<QWidget*(QWidget* parent)>;
    using BindRow = std::function<void(QWidget* row, int index)>;

    RecordList(int rowHeight, MakeRow make, BindRow bind, QWidget* parent = nullptr);

    // The number of records; binds the rows that show again (the records may have changed).
    void setCount(int count);
    int count() const { return m_count; }
    void setEmptyText(const QString& text);
    QLabel* emptyLabel() const { return m_empty; }
    int rowHeight() const { return m_rowHeight; }
    // Empty room under the last row, so that it can be scrolled clear of a button that floats
    // over the list's lower edge.
    void setBottomSpace(int pixels);
    int bottomSpace() const { return m_bottomSpace; }

    // Scrolls the record into view and answers the row that shows it; nothing when there is
    // no such record.
    QWidget* showRow(int index);
    // The row showing the record now, or nothing when it is out of view.
    QWidget* rowFor(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int pitch() const { return m_rowHeight + 1; }
    void updateScrollBar();
    void placeRows();

    int m_rowHeight;
    MakeRow m_make;
    BindRow m_bind;
    int m_count = 0;
    int m_bottomSpace = 0;
    std::vector<QWidget*> m_pool;
    std::vector<int> m_bound;  // the record each pooled row shows, -1 for none
    QLabel* m_empty = nullptr;
};

}  // namespace ui
