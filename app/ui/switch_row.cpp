/*
 * Paints an on/off switch by hand and lays it out beside a title and an optional second line. The
 * button inside the row is the one holder of the state: the row keeps no copy and asks it each
 * time. A click on the switch or elsewhere on the row ends in the button's clicked signal, which
 * the row passes on as toggled, while a change made from code stays silent.
 */
#include "ui/switch_row.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace ui {

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the size hint of 48 by 28 the track is 44 by 20 at (2, 4), which makes the radius 10 and
    // leaves room for the 2 px focus outline.
    const QRectF track = QRectF(rect()).adjusted(2, 4, -2, -4);
    const qreal radius = track.height() / 2;
    const bool on = isChecked();
    p.setPen(hasFocus() ? QPen(kText, 2) : Qt::NoPen);
    p.setBrush(!isEnabled() ? kSwitchTrackOff : on ? kBrand : kSwitchTrackOff);
    p.drawRoundedRect(track, radius, radius);
    const qreal d = track.height() - 6;
    // With a 20 px high track d is 14, and the knob's left edge moves from 5 (off) to 29 (on), 3
    // px clear of either end.
    const qreal x = on ? track.right() - 3 - d : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? kOnBrand : kMuted);
    p.drawEllipse(QRectF(x, track.top() + 3, d, d));
}

SwitchRow::SwitchRow(const QString& title, QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(16);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("switchTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    setRole(m_title, TextRole::Body);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("switchSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    setRole(m_subtitle, TextRole::Muted);
    m_subtitle->hide();
    words->addWidget(m_title);
    words->addWidget(m_subtitle);
    row->addLayout(words, 1);
    m_switch = new Switch(this);
    m_switch->setObjectName(QStringLiteral("switch"));
    m_switch->setAccessibleName(title);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // clicked comes from the user or from click(), not from setChecked, so this connection carries
    // user changes alone.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) { Q_EMIT toggled(on); });
}

bool SwitchRow::isChecked() const {
    return m_switch->isChecked();
}

void SwitchRow::setChecked(bool on) {
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(on);
}

QString SwitchRow::title() const {
    return m_title->text();
}

void SwitchRow::setSubtitle(const QString& text) {
    m_subtitle->setText(text);
    m_subtitle->setVisible(!text.isEmpty());
}

QString SwitchRow::subtitle() const {
    return m_subtitle->text();
}

// Releases on the labels and margins arrive here; the switch handles its own. Going through
// click() flips the state and emits clicked, and does nothing while the switch is disabled.
void SwitchRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_switch->click();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace ui
