#include "ui/spinner.h"

#include <QPainter>
#include <QTimer>

namespace ui {
namespace {
constexpr int kFrameMs = 16;
constexpr int kStepDegrees = 6;
}  // namespace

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
    m_spinner = new Spinner(this, 20, QColor::fromRgba(0xFF9A9AA2));
    m_spinner->hide();
}

void BusyButton::setLabel(const QString& text) {
    m_label = text;
    if (!m_busy)
        setText(text);
}

void BusyButton::setBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    // Keeps its size while the label is hidden.
    if (busy)
        setMinimumWidth(qMax(minimumWidth(), width()));
    setText(busy ? QString() : m_label);
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    resizeEvent(nullptr);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    if (event)
        QPushButton::resizeEvent(event);
    const QSize s = m_spinner->size();
    m_spinner->move((width() - s.width()) / 2, (height() - s.height()) / 2);
}

}  // namespace ui
