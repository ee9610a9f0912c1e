#pragma once
// What shows over a page: the topmost open popup and the snack bar's text.

#include "ui/popup.h"
#include "ui/snack_bar.h"

#include <QString>
#include <QWidget>

namespace support {

// The popup opened last over w's window, or null.
inline ui::Popup* topPopup(QWidget* w) {
    const auto open = ui::Popup::openOn(w);
    return open.isEmpty() ? nullptr : open.last();
}

// The text of the snack bar showing over w's window, or empty.
inline QString snackText(QWidget* w) {
    ui::SnackBar* s = ui::SnackBar::current(w);
    return s ? s->text() : QString();
}

}  // namespace support
