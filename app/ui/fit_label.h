#pragma once
// A figure on one line in a bold face (money, a count), drawn as large as it fits the label's
// width and smaller when it does not, down to a floor; never wrapped, never cut in the middle.
// The label's own font is the one drawn, so what measures the label measures what shows. A
// figure too wide even at the floor (a broken reply's 1e308) ends in "…", whole in the tooltip.
// Its colour is the label's (a text role such as TextRole::Error paints it red).
//
//     auto* value = new ui::FitLabel(26, card);
//     value->setText(money(total, symbol));  // 26 px while it fits, smaller when it does not

#include <QLabel>

namespace ui {

class FitLabel : public QLabel {
public:
    explicit FitLabel(int largestPixels, QWidget* parent = nullptr);

    // Hides QLabel::setText: a new text is fitted to the width at once.
    void setText(const QString& text);
    // The text as set; text() is what shows, which differs only when it had to be elided.
    const QString& fullText() const { return m_full; }

    int largestPixelSize() const { return m_largest; }
    // The size the text is drawn at now.
    int shownPixelSize() const { return m_shown; }

    // The small print's size: a figure is never drawn smaller than the theme's small text.
    static constexpr int kSmallestPixels = 12;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont sized(int pixels) const;
    void fit();

    QString m_full;
    int m_largest;
    int m_shown;
};

}  // namespace ui
