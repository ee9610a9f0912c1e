#include "ui/list_row.h"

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

namespace {

// The row's title on one line. A plain text title that is wider than the room the row gives it
// ends in an ellipsis, whole in its tooltip; it asks for its whole width and takes less, so a
// long name never pushes the row's buttons out of it or its list sideways. A rich text title
// is shown as it comes.
class TitleLabel : public QLabel {
public:
    explicit TitleLabel(QWidget* parent) : QLabel(parent) { setMinimumWidth(1); }
    void setFull(const QString& text) {
        m_full = text;
        fit();
    }
    const QString& full() const { return m_full; }
    QSize sizeHint() const override {
        const QSize shown = QLabel::sizeHint();
        if (textFormat() != Qt::PlainText)
            return shown;
        const QFontMetrics metrics = fontMetrics();
        return QSize(
            shown.width() - metrics.horizontalAdvance(text()) + metrics.horizontalAdvance(m_full),
            shown.height());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            fit();
    }

private:
    void fit() {
        QString shown = m_full;
        if (textFormat() == Qt::PlainText)
            shown = fontMetrics().elidedText(m_full, Qt::ElideRight,
                                             std::max(1, contentsRect().width() - 2 * margin()));
        if (text() != shown)
            setText(shown);
        const QString tip = shown == m_full ? QString() : m_full;
        if (toolTip() != tip)
            setToolTip(tip);
    }

    QString m_full;
};

}  // namespace

ListRow::ListRow(QWidget* parent) : QWidget(parent), m_subtitleRole(TextRole::Muted) {
    // Reached by Tab only: a tap on a row leaves the keys where they were.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 8, 8, 8);
    m_row->setSpacing(16);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    m_title = new TitleLabel(this);
    m_title->setObjectName(QStringLiteral("rowTitle"));
    m_title->setTextFormat(Qt::PlainText);
    setRole(m_title, TextRole::Body);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    m_subtitle->setTextFormat(Qt::PlainText);
    setRole(m_subtitle, m_subtitleRole);
    m_subtitle->hide();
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
    delete m_leading;
    m_leading = widget;
    if (widget) {
        widget->setParent(this);
        m_row->insertWidget(0, widget, 0, Qt::AlignVCenter);
        widget->show();
    }
}

void ListRow::setTitle(const QString& text) {
    auto* title = static_cast<TitleLabel*>(m_title);
    if (title->full() != text)
        title->setFull(text);
}

QString ListRow::title() const {
    return static_cast<const TitleLabel*>(m_title)->full();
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
    if (!m_clickable || (!m_hover && !hasFocus()))
        return;
    QPainter p(this);
    p.fillRect(rect(), hasFocus() ? kBrandContainer : kPageBackground);
}

}  // namespace ui
