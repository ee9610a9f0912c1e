/*
 * Turns the text of a labelled line edit into a number, or into a message saying why it can't.
 * reading() sorts the text into empty, unreadable, too large or a number, and both value() and
 * check() start from that verdict. check() also writes the error line, which stays until another
 * check, a setError() call or the user's next edit. The prefix is a label lying over the edit
 * outside any layout, so the event filter places it again when the edit shows or changes size.
 */
#include "ui/number_field.h"

#include "core/money.h"
#include "ui/labelled_field.h"
#include "ui/theme.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

std::optional<double> readDecimal(const QString& text) {
    static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString t = text.trimmed();
    if (!plain.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double d = t.toDouble(&ok);
    // A digit string too long for a double passes the pattern and is refused here.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

NumberField::NumberField(QWidget* parent) : QWidget(parent) {
    const LabelledEdit parts = makeLabelledEdit(this);
    m_label = parts.label;
    m_edit = parts.edit;
    m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_prefix = new QLabel(m_edit);
    m_prefix->setTextFormat(Qt::PlainText);
    setRole(m_prefix, TextRole::Muted);
    m_prefix->hide();
    m_error = addNoteLine(parts, this);
    m_error->setObjectName(QStringLiteral("fieldError"));
    setRole(m_error, TextRole::Error);
    m_edit->installEventFilter(this);
    // textEdited fires for the user's typing only, so setText() leaves a shown error in place.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { setError(QString()); });
}

QString NumberField::text() const {
    return m_edit->text();
}

void NumberField::setText(const QString& text) {
    m_edit->setText(text);
}

void NumberField::setLabel(const QString& label) {
    showText(m_label, label);
    m_edit->setAccessibleName(label);
}

QString NumberField::label() const {
    return m_label->text();
}

void NumberField::setPrefix(const QString& prefix) {
    showText(m_prefix, prefix);
    placePrefix();
}

void NumberField::setWholeNumbers(bool whole) {
    // This only hints at the on-screen keyboard; reading() still accepts "2.5" in a whole-number
    // field.
    m_edit->setInputMethodHints(whole ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
}

NumberField::Reading NumberField::reading() const {
    if (m_edit->text().trimmed().isEmpty())
        return Reading::Empty;
    const std::optional<double> d = readDecimal(m_edit->text());
    if (!d)
        return Reading::Unreadable;
    return isSaleAmount(*d) ? Reading::Number : Reading::TooLarge;
}

// Negative numbers are returned even when m_noNegative is set; only check() refuses those.
std::optional<double> NumberField::value() const {
    if (reading() != Reading::Number)
        return std::nullopt;
    return readDecimal(m_edit->text());
}

void NumberField::setError(const QString& message) {
    showText(m_error, message);
}

QString NumberField::error() const {
    return m_error->text();
}

bool NumberField::check(bool emptyAllowed) {
    switch (reading()) {
        case Reading::Number:
            if (m_noNegative && value().value_or(0) < 0) {
                setError(QString::fromUtf8(kNegative));
                return false;
            }
            setError(QString());
            return true;
        case Reading::Empty:
            // An empty field that isn't allowed gets the same message as unreadable text.
            setError(emptyAllowed ? QString() : QString::fromUtf8(kUnreadable));
            return emptyAllowed;
        case Reading::Unreadable:
            setError(QString::fromUtf8(kUnreadable));
            return false;
        case Reading::TooLarge:
            setError(QString::fromUtf8(kTooLarge));
            return false;
    }
    return false;
}

bool NumberField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placePrefix();
    return QWidget::eventFilter(watched, event);
}

void NumberField::placePrefix() {
    if (m_prefix->text().isEmpty()) {
        m_edit->setTextMargins(0, 0, 0, 0);
        return;
    }
    const QSize hint = m_prefix->sizeHint();
    // In an edit 40 high, a 12x16 prefix goes to y = (40 - 16) / 2 = 12, and the typed text gets a
    // left margin of 14. Without a prefix the margin returns to 0.
    m_prefix->setGeometry(10, (m_edit->height() - hint.height()) / 2, hint.width(), hint.height());
    m_edit->setTextMargins(hint.width() + 2, 0, 0, 0);
}

}  // namespace ui
