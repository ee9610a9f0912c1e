#include "ui/progress_button.h"

#include "ui/focus.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPixmap>

namespace ui {
namespace {

// The gap the style leaves between a push button's icon and its label.
constexpr int kIconGap = 4;

}  // namespace

ProgressButton::ProgressButton(QWidget* parent) : QPushButton(parent) {
    setIconSize(QSize(kSmallIconSize, kSmallIconSize));
    m_spinner = new Spinner(this, kSmallIconSize, kDisabledText);
    m_spinner->hide();
}

void ProgressButton::setIdleIcon(const QIcon& icon) {
    m_idleIcon = icon;
    if (!m_busy)
        setIcon(icon);
}

void ProgressButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        // A blank icon keeps the label where it was; the spinner sits on it.
        QPixmap blank(iconSize());
        blank.fill(Qt::transparent);
        setIcon(QIcon(blank));
        if (hasFocus() && parentWidget()) {
            // Disabled, the button would hand the focus to the next control.
            m_parkedByTab = reachedByTab(this);
            m_parkedOn = parentWidget();
            m_parkedOn->setFocus(Qt::OtherFocusReason);
        }
    } else {
        setIcon(m_idleIcon);
    }
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    placeSpinner();
    if (!busy && m_parkedOn) {
        const QPointer<QWidget> parked = std::exchange(m_parkedOn, nullptr);
        // Back as it had them: reached by Tab, Return presses it again.
        if (QApplication::focusWidget() == parked)
            giveFocusBack(this, m_parkedByTab);
    }
}

void ProgressButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    placeSpinner();
}

void ProgressButton::setLabel(const QString& label) {
    if (label == text())
        return;
    setText(label);
    placeSpinner();
}

void ProgressButton::placeSpinner() {
    if (!m_busy)
        return;
    const QSize icon = iconSize();
    const int content = icon.width() + kIconGap + fontMetrics().horizontalAdvance(text());
    const int x = qMax(0, (width() - content) / 2);
    m_spinner->move(x, (height() - m_spinner->height()) / 2);
}

}  // namespace ui
