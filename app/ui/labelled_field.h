#pragma once
// What every labelled field of the kit is made of: a column with the label (hidden while it
// has no text) over the input the label names, the input at the kit's field height, the field
// itself handing its focus to the input.

class QLabel;
class QString;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace ui {

struct LabelledEdit {
    QVBoxLayout* column = nullptr;
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
};

// Makes the parts inside field, the label and the input already in the column; what goes
// under the input (a helper line, an error) is the caller's to add.
LabelledEdit makeLabelledEdit(QWidget* field);

// A plain, word-wrapped line under the input (a helper line or an error), hidden until it has
// text; its look is the caller's to set.
QLabel* addNoteLine(const LabelledEdit& parts, QWidget* field);

// Shows the text in the label, and hides the label while the text is empty.
void showText(QLabel* label, const QString& text);

}  // namespace ui
