#include "ui/form_column.h"

#include "ui/kinetic.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QWidget>

namespace ui {

QWidget* centredColumn(QScrollArea* scroll, const QMargins& margins, int maxWidth,
                       Qt::Alignment alignment) {
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    enableDragScroll(scroll);
    auto* canvas = new QWidget(scroll);
    auto* centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(margins);
    auto* column = new QWidget(canvas);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column takes all the width it may have (up to its maximum); the stretches share
    // the rest.
    centring->addStretch(1);
    centring->addWidget(column, 1000, alignment);
    centring->addStretch(1);
    scroll->setWidget(canvas);
    return column;
}

}  // namespace ui
