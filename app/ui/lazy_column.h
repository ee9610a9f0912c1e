#pragma once
// A scrolling column of records whose widgets are made only while they are in view (and one
// view's height above and below it), so that a list of a hundred thousand records costs what
// its first screen costs. Records may differ in height: each one's height is measured when its
// widget is made, and the records not made yet count with an estimate. A header widget, made
// once by the page, scrolls above the records.
//
//     auto* column = new ui::LazyColumn(80, [this](int i) { return makeCard(m_rows[i]); });
//     column->setCount(m_rows.size());   // after every change of the rows
//
// Tab and Shift+Tab walk the records in order, scrolling the next one into view and making it
// when needed, and leave the column after the last (before the first).

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QList>
#include <QMargins>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace ui {

class LazyColumn : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Makes the widget of record index; the column takes it over.
    using MakeItem = std::function<QWidget*(int index)>;

    LazyColumn(int estimatedHeight, MakeItem make, QWidget* parent = nullptr);
    // Takes effect with the next setCount().
    void setMake(MakeItem make) { m_make = std::move(make); }

    // A widget above the records, scrolling with them; the column takes it over.
    void setHeader(QWidget* header);
    QWidget* header() const { return m_header; }
    // Space around the header and the records, and between one record and the next.
    void setMargins(const QMargins& margins);
    void setSpacing(int spacing);

    // A list of at most this many records is made whole (0 unless set): a few dozen widgets
    // cost no more than a screen of them, and scroll without making anything.
    void setWholeUpTo(int count);

    // The number of records. Every record's widget is made again (the records behind the same
    // places may be others now); the scroll position is kept where it still exists.
    void setCount(int count);
    int count() const { return m_count; }

    // The widgets made now, in record order.
    QList<QWidget*> items() const;
    // The record a made widget shows, or -1.
    int indexOf(const QWidget* item) const;
    // Scrolls the record into view and answers its widget; nothing when there is no record.
    QWidget* showItem(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Record heights, each with the spacing after it: measured ones, the estimate for the rest,
    // as a Fenwick tree of the differences from the estimate so that the offset of any record
    // and the record at any offset are found in logarithmic time.
    class Heights {
    public:
        void reset(int count, int estimate);
        int count() const { return int(m_measured.size()); }
        bool measured(int index) const { return m_measured[size_t(index)] >= 0; }
        // The measured height, -1 when not measured.
        int height(int index) const { return m_measured[size_t(index)]; }
        void set(int index, int height);
        // The sum of the heights of the records before index.
        int64_t before(int index) const;
        // The record whose span holds offset (the last record when offset is past the end).
        int at(int64_t offset) const;

    private:
        int m_estimate = 1;
        std::vector<int> m_measured;  // -1: not measured
        std::vector<int64_t> m_tree;  // 1-based Fenwick tree of (height - estimate)
    };

    static int heightOf(QWidget* widget, int width);
    int contentWidth() const;
    int64_t itemsTop() const;
    int64_t topOf(int index) const { return itemsTop() + m_heights.before(index); }
    int64_t contentHeight() const;
    void scheduleLayout();
    void layoutItems();
    bool placeOnce();
    QWidget* make(int index);
    void drop(int index);
    void chainFocus();
    void keepInView(int index);
    int itemOf(const QWidget* widget) const;
    QList<QWidget*> focusables(QWidget* item) const;

    int m_estimate;
    MakeItem m_make;
    int m_count = 0;
    int m_spacing = 0;
    int m_wholeUpTo = 0;
    QMargins m_margins;
    QPointer<QWidget> m_header;
    int m_headerHeight = 0;
    int m_width = -1;
    Heights m_heights;
    std::map<int, QWidget*> m_made;
    // A pass makes the records that show whatever it takes, and those around them only for
    // this long.
    static constexpr int kPassBudgetMs = 4;
    QElapsedTimer m_passClock;
    bool m_laying = false;
    bool m_layoutPending = false;
};

}  // namespace ui
