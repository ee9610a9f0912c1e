/*
 * Keeps the button's own width hint but answers layouts with a stored height, and asks for a new
 * layout only when that height changes.
 */
#include "screens/till/adjust_chip.h"

namespace till {

AdjustChip::AdjustChip(int height, QWidget* parent) : QPushButton(parent), m_height(height) {}

void AdjustChip::setHeight(int height) {
    if (height == m_height)
        return;
    m_height = height;
    updateGeometry();
}

QSize AdjustChip::sizeHint() const {
    return QSize(QPushButton::sizeHint().width(), m_height);
}

QSize AdjustChip::minimumSizeHint() const {
    return QSize(QPushButton::minimumSizeHint().width(), m_height);
}

}  // namespace till
