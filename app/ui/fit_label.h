#pragma once
// A figure on one line in bold, drawn at the largest pixel size that fits its width, down to
// a smallest size; never wrapped. It asks a layout for room for the largest size and for at
// least the smallest, so that a row short of room gets smaller figures instead of cut ones.
// Its font is the one it is drawn in.

#include <QColor>
#include <QLabel>

namespace ui {

class FitLabel : public QLabel {
    Q_OBJECT
public:
    FitLabel(int largestPixels, int smallestPixels, QWidget* parent = nullptr);

    // Sets the text and the size it is drawn in.
    void setText(const QString& text);
    // The text's colour, whatever the style sheet gives labels.
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // The pixel size the text is drawn in at the present width.
    int shownPixelSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont fontAt(int pixels) const;
    QSize sizeAt(int pixels) const;
    void fit();

    int m_largest;
    int m_smallest;
    QColor m_color;
    bool m_fitting = false;
};

}  // namespace ui
