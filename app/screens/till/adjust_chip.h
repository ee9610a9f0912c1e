#pragma once
// The cart's discount and coupon chips: a caption over a value, as high as the cart sets.
// The height is the button's own size hint, which no restyle changes: a style sheet's minimum
// height would otherwise come back each time the chip's look changes.

#include <QPushButton>

namespace till {

class AdjustChip : public QPushButton {
public:
    AdjustChip(int height, QWidget* parent = nullptr);

    void setHeight(int height);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int m_height;
};

}  // namespace till
