#pragma once
// A one-line strip of chips or cards for a touch screen: the row scrolls sideways by dragging,
// and when it overflows, two touch-sized arrows at the strip's right end, always in view, page
// through it. There is no desktop scroll bar: it would take the strip's height and is too thin
// for a finger. What goes in the row is the owner's to make.

#include <QScrollArea>
#include <QString>

class QEvent;
class QHBoxLayout;
class QResizeEvent;
class QToolButton;

namespace ui {

class PagedStrip : public QScrollArea {
    Q_OBJECT
public:
    // The arrows' object names and tips, as the strip's content is called ("Later categories").
    struct Arrows {
        QString earlierName;
        QString earlierTip;
        QString laterName;
        QString laterTip;
    };
    PagedStrip(int height, const Arrows& arrows, QWidget* parent = nullptr);

    // The row the content goes in, before its closing stretch.
    QHBoxLayout* row() const { return m_row; }
    QToolButton* earlierButton() const { return m_earlier; }
    QToolButton* laterButton() const { return m_later; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the arrows when the row overflows and keeps the end's room beside the view.
    void placeEnd();
    void page(int direction);

    QHBoxLayout* m_row = nullptr;
    QWidget* m_end = nullptr;
    QToolButton* m_earlier = nullptr;
    QToolButton* m_later = nullptr;
};

}  // namespace ui
