/*
 * Wraps a line edit with a label, a helper line and optional parts placed inside the edit itself.
 * The prefix and the trailing widget are children of the edit that no layout manages, so
 * placeTrailing positions them by hand and sets text margins to keep the typed text clear. It must
 * run whenever the edit's size or either part changes, which is why the setters and the event
 * filter all end there.
 */
#include "ui/text_field.h"

#include "ui/icons.h"
#include "ui/labelled_field.h"
#include "ui/theme.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ui {

TextField::TextField(QWidget* parent) : QWidget(parent) {
    const LabelledEdit parts = makeLabelledEdit(this);
    m_label = parts.label;
    m_edit = parts.edit;
    m_helper = addNoteLine(parts, this);
    m_helper->setProperty("ui", QStringLiteral("field-helper"));
    // The edit's height and width are known only once it is laid out, so its resize and show
    // events are watched to place the inner parts again.
    m_edit->installEventFilter(this);
}

QString TextField::text() const {
    return m_edit->text();
}

void TextField::setLabel(const QString& label) {
    showText(m_label, label);
    nameForReaders();
}

// Called after a change of label, hint or leading icon, since each of them can change the name or
// who has to carry it.
void TextField::nameForReaders() {
    // A field without a label is named by its hint, as a sighted user reads it.
    const QString name = m_label->text().isEmpty() ? m_edit->placeholderText() : m_label->text();
    m_edit->setAccessibleName(name);
    // The icon before the text is a button to a screen reader: it says the field's name.
    if (m_leading)
        m_leading->setText(name);
}

QString TextField::label() const {
    return m_label->text();
}

void TextField::setHint(const QString& hint) {
    m_edit->setPlaceholderText(hint);
    nameForReaders();
}

void TextField::setHelperText(const QString& text) {
    showText(m_helper, text);
}

void TextField::setLeadingIcon(const QString& name) {
    if (m_leading) {
        m_edit->removeAction(m_leading);
        delete m_leading;
        // Cleared before the early return below, or nameForReaders would later write to a deleted
        // action.
        m_leading = nullptr;
    }
    if (name.isEmpty())
        return;
    m_leading = m_edit->addAction(icon(name, kMuted), QLineEdit::LeadingPosition);
    nameForReaders();
}

void TextField::setTrailingWidget(QWidget* widget) {
    if (widget == m_trailing) {
        // Same widget, maybe a new size (its text changed).
        placeTrailing();
        return;
    }
    // The field owns its trailing widget: the old one is deleted once control is back in the event
    // loop, so it may be replaced from its own click handler. Null just removes it.
    if (m_trailing)
        m_trailing->deleteLater();
    m_trailing = widget;
    if (widget) {
        widget->setParent(m_edit);
        // setParent hides a widget, so it has to be shown again.
        widget->show();
    }
    placeTrailing();
}

void TextField::setPrefix(const QString& text) {
    if (!m_prefix) {
        m_prefix = new QLabel(m_edit);
        m_prefix->setObjectName(QStringLiteral("ui-field-prefix"));
        m_prefix->setTextFormat(Qt::PlainText);
        m_prefix->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    showText(m_prefix, text);
    placeTrailing();
}

QString TextField::prefix() const {
    return m_prefix ? m_prefix->text() : QString();
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        placeTrailing();
    }
    return QWidget::eventFilter(watched, event);
}

void TextField::placeTrailing() {
    int left = 0;
    if (m_prefix && !m_prefix->text().isEmpty()) {
        // Inside the border and the field's own padding, on the text's base line.
        constexpr int kInset = 11;
        const int w = m_prefix->sizeHint().width();
        m_prefix->setGeometry(kInset, 0, w, m_edit->height());
        // The margin is the prefix's width without kInset, because the edit already insets its
        // text by the style sheet's 1 px border and 10 px padding.
        left = w;
    }
    if (!m_trailing) {
        m_edit->setTextMargins(left, 0, 0, 0);
        return;
    }
    const QSize hint = m_trailing->sizeHint();
    const int h = qMin(hint.height(), m_edit->height() - 4);
    const int w = hint.width();
    // In an edit 200 wide and 40 high, a 60 by 28 widget goes to x 136, y 6, and the right text
    // margin becomes 64.
    m_trailing->setGeometry(m_edit->width() - w - 4, (m_edit->height() - h) / 2, w, h);
    m_edit->setTextMargins(left, 0, w + 4, 0);
}

void TextField::setTypedInCapitals() {
    QLineEdit* edit = m_edit;
    // textEdited is not emitted by setText, so the handler does not call itself, and text set from
    // code keeps its case. setText moves the cursor to the end, hence the saved position.
    connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int cursor = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(cursor);
        }
    });
}

}  // namespace ui
