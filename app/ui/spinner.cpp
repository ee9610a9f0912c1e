#include "ui/spinner.h"

#include "ui/focus.h"
#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>

#include <utility>

namespace ui {
namespace {
constexpr int kFrameMs = 16;
constexpr int kStepDegrees = 6;
}  // namespace

Spinner::Spinner(QWidget* parent, int diameter) : Spinner(parent, diameter, kBrand) {}

Spinner::Spinner(QWidget* parent, int diameter, QColor color)
    : QWidget(parent), m_diameter(diameter), m_color(color) {
    setObjectName(QStringLiteral("ui-spinner"));
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer = new QTimer(this);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

void Spinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = qMax<qreal>(2.0, m_diameter / 9.0);
    const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(m_color, stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // Qt counts angles in sixteenths of a degree, anticlockwise.
    p.drawArc(box, -m_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) {
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent*) {
    m_timer->stop();
}

BusyButton::BusyButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_label(text) {
    m_spinner = new Spinner(this, kSpinnerDiameter, kDisabledText);
    m_spinner->hide();
}

void BusyButton::setLabel(const QString& text) {
    m_label = text;
    if (!m_busy)
        setText(text);
    else
        setAccessibleName(text);
}

void BusyButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    // Keeps its size while the label is hidden.
    if (busy)
        setMinimumWidth(qMax(minimumWidth(), width()));
    setText(busy ? QString() : m_label);
    // While the label is hidden a screen reader still says what the button does.
    setAccessibleName(busy ? m_label : QString());
    if (busy && hasFocus() && parentWidget()) {
        // Disabled, it would hand the focus to the next control, where a second press of
        // Space or Enter would do something else: the panel holds it meanwhile.
        // It takes them back as it had them: reached by Tab, Return presses it again.
        m_parkedByTab = reachedByTab(this);
        m_parkedOn = parentWidget();
        m_parkedOn->setFocus(Qt::OtherFocusReason);
    }
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    resizeEvent(nullptr);
    if (!busy && m_parkedOn) {
        const QPointer<QWidget> parked = std::exchange(m_parkedOn, nullptr);
        // While the window is inactive its focus widget is where the focus comes back to.
        QWidget* now = isActiveWindow() ? QApplication::focusWidget() : window()->focusWidget();
        const bool movedOn = now && now != parked && takesTabFocus(now);
        if (!movedOn) {
            if (m_focusAfter)
                m_focusAfter->setFocus(Qt::OtherFocusReason);
            else
                giveFocusBack(this, m_parkedByTab);
        }
    }
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    if (event)
        QPushButton::resizeEvent(event);
    const QSize s = m_spinner->size();
    m_spinner->move((width() - s.width()) / 2, (height() - s.height()) / 2);
}

}  // namespace ui
