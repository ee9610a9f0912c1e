/*
 * Builds the label and input column shared by labelled fields. The parts come first, since note
 * lines are appended to the column they return, in call order.
 */
#include "ui/labelled_field.h"

#include "ui/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace ui {

LabelledEdit makeLabelledEdit(QWidget* field) {
    LabelledEdit parts;
    // Installs itself as the field's layout, so the field must not have one yet.
    parts.column = new QVBoxLayout(field);
    parts.column->setContentsMargins(0, 0, 0, 0);
    parts.column->setSpacing(4);
    parts.label = new QLabel(field);
    parts.label->setTextFormat(Qt::PlainText);
    parts.label->setProperty("ui", QStringLiteral("field-label"));
    parts.label->hide();
    parts.edit = new QLineEdit(field);
    parts.edit->setMinimumHeight(kFieldMinHeight);
    parts.label->setBuddy(parts.edit);
    parts.column->addWidget(parts.label);
    parts.column->addWidget(parts.edit);
    field->setFocusProxy(parts.edit);
    return parts;
}

QLabel* addNoteLine(const LabelledEdit& parts, QWidget* field) {
    auto* note = new QLabel(field);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->hide();
    parts.column->addWidget(note);
    return note;
}

void showText(QLabel* label, const QString& text) {
    label->setText(text);
    // A hidden label takes no room in the column, so an empty one leaves no gap.
    label->setVisible(!text.isEmpty());
}

}  // namespace ui
