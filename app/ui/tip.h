#pragma once
// A control that shows no text (an icon button, a field with only a hint) still needs words:
// the tooltip for the mouse and the name a screen reader says. Both are the same words.

#include <QString>
#include <QWidget>

namespace ui {

inline void setTip(QWidget* w, const QString& tip) {
    w->setToolTip(tip);
    w->setAccessibleName(tip);
}

}  // namespace ui
