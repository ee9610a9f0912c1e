/*
 * Adds up the hinted widths of the row's visible buttons and turns one box layout between
 * horizontal and vertical to suit. The choice is made again after each added button and each
 * resize.
 */
#include "ui/button_row.h"

#include <QBoxLayout>
#include <QPushButton>

#include <algorithm>

namespace ui {

ButtonRow::ButtonRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    // Room before the buttons that keeps them at the right end; it never grows downwards.
    m_layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void ButtonRow::addButton(QPushButton* button) {
    m_layout->addWidget(button);
    arrange();
}

bool ButtonRow::stacked() const {
    return m_layout->direction() == QBoxLayout::TopToBottom;
}

int ButtonRow::sideBySide() const {
    int width = 0;
    int shown = 0;
    // The leading spacer has no widget and hidden buttons take no room, so both are passed over.
    // Two shown buttons of 100 and 120 give 220 plus one gap of 8, 228: stacked at 227, side by
    // side at 228.
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget* w = m_layout->itemAt(i)->widget(); w && !w->isHidden()) {
            width += w->sizeHint().width();
            ++shown;
        }
    return width + std::max(0, shown - 1) * m_layout->spacing();
}

QSize ButtonRow::minimumSizeHint() const {
    // As narrow as its widest button: stacked, each takes the whole width.
    int widest = 0;
    // Lets a parent layout go narrower than the side-by-side width, without which arrange() would
    // have no cause to stack.
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget* w = m_layout->itemAt(i)->widget(); w && !w->isHidden())
            widest = std::max(widest, w->sizeHint().width());
    return QSize(widest, QWidget::minimumSizeHint().height());
}

void ButtonRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void ButtonRow::arrange() {
    const auto direction =
        sideBySide() > width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_layout->direction() != direction)
        m_layout->setDirection(direction);
}

}  // namespace ui
