#pragma once
// The strip of category chips above the products: the chips scroll sideways by dragging, and
// when they overflow, two touch-sized arrows at the strip's right end, always in view, page
// through them. There is no desktop scroll bar: it would take the strip's height and is too
// thin for a finger. The chips themselves are the till's to make and label.

#include <QScrollArea>

class QHBoxLayout;
class QResizeEvent;
class QToolButton;

namespace till {

class CategoryStrip : public QScrollArea {
    Q_OBJECT
public:
    explicit CategoryStrip(QWidget* parent = nullptr);

    // The row the chips go in, before its closing stretch.
    QHBoxLayout* row() const { return m_row; }
    QToolButton* earlierButton() const { return m_earlier; }
    QToolButton* laterButton() const { return m_later; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the arrows when the chips overflow and keeps the end's room beside the view.
    void placeEnd();
    void page(int direction);

    QHBoxLayout* m_row = nullptr;
    QWidget* m_end = nullptr;
    QToolButton* m_earlier = nullptr;
    QToolButton* m_later = nullptr;
};

}  // namespace till
