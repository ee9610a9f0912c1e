/*
 * Lays out a row as three parts side by side: an optional leading widget, a column of words that
 * takes the spare width, and a box of trailing widgets. The setters change these children in
 * place, and the title, subtitle and role setters skip values that are already shown. Mouse and
 * key events become clicked() only while m_clickable is set. The hover flag and the focus choose
 * the shade painted behind the children, so a change of hover or clickability asks for a repaint.
 */
#include "ui/list_row.h"

#include "ui/elided_label.h"
#include "ui/theme.h"

#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {

ListRow::ListRow(QWidget* parent) : QWidget(parent), m_subtitleRole(TextRole::Muted) {
    // Reached by Tab only: a tap on a row leaves the keys where they were.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 8, 8, 8);
    m_row->setSpacing(16);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    // A long title ends in an ellipsis, so it never pushes the row's buttons out of it or its
    // list sideways.
    m_title = new ElidedLabel(this);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    setRole(m_title, TextRole::Body);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    setRole(m_subtitle, m_subtitleRole);
    m_subtitle->hide();
    // Equal stretches above and below centre the words, so a title whose subtitle is hidden sits
    // in the middle of the row.
    words->addStretch(1);
    words->addWidget(m_title);
    words->addWidget(m_subtitle);
    words->addStretch(1);
    m_row->addLayout(words, 1);
    m_trailing = new QHBoxLayout;
    m_trailing->setSpacing(0);
    m_row->addLayout(m_trailing);
}

void ListRow::setLeading(QWidget* widget) {
    if (m_leading == widget)
        return;
    // The old widget is destroyed at once, so callers must not keep pointers to it. Null just
    // empties the place.
    delete m_leading;
    m_leading = widget;
    if (widget) {
        widget->setParent(this);
        m_row->insertWidget(0, widget, 0, Qt::AlignVCenter);
        widget->show();
    }
}

void ListRow::setTitle(const QString& text) {
    // m_title is declared as a QLabel, but the constructor makes it an ElidedLabel, which is what
    // makes this cast valid.
    auto* title = static_cast<ElidedLabel*>(m_title);
    if (title->fullText() != text)
        title->setFullText(text);
}

QString ListRow::title() const {
    return static_cast<const ElidedLabel*>(m_title)->fullText();
}

void ListRow::setSubtitle(const QString& text) {
    if (m_subtitle->text() != text)
        m_subtitle->setText(text);
    m_subtitle->setVisible(!text.isEmpty());
}

QString ListRow::subtitle() const {
    return m_subtitle->text();
}

void ListRow::setSubtitleRole(TextRole role) {
    if (role == m_subtitleRole)
        return;
    m_subtitleRole = role;
    setRole(m_subtitle, role);
}

void ListRow::addTrailing(QWidget* widget) {
    widget->setParent(this);
    m_trailing->addWidget(widget, 0, Qt::AlignVCenter);
}

void ListRow::setClickable(bool clickable) {
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(clickable ? Qt::TabFocus : Qt::NoFocus);
    update();
}

void ListRow::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the row, after dragging off it, is no click. Other buttons go on to the
    // base class.
    if (m_clickable && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ListRow::keyPressEvent(QKeyEvent* event) {
    if (m_clickable && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                        event->key() == Qt::Key_Space)) {
        Q_EMIT clicked();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ListRow::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void ListRow::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void ListRow::paintEvent(QPaintEvent*) {
    // Focus wins over hover when both hold.
    if (!m_clickable || (!m_hover && !hasFocus()))
        return;
    QPainter p(this);
    p.fillRect(rect(), hasFocus() ? kBrandContainer : kPageBackground);
}

}  // namespace ui
