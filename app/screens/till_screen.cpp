/*
 * Shows the single word Till, centred in a layout that keeps it in the middle as the widget
 * resizes.
 */
#include "screens/till_screen.h"

#include <QLabel>
#include <QVBoxLayout>

TillScreen::TillScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tillScreenPlaceholder"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Till"), this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}
