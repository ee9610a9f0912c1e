#include "ui/theme.h"

#include <QPalette>
#include <QWidget>

namespace ui {

QString appStyleSheet() {
    const QString brand = kBrand.name();
    const QString pressed = kBrand.darker(115).name();
    const QString page = kPageBackground.name();
    return QStringLiteral(
               "QWidget#appRoot { background: %3; }"
               "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {"
               " background: white; border: 1px solid #79747E; border-radius: 4px;"
               " padding: 4px 8px; min-height: 28px; }"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus,"
               " QDoubleSpinBox:focus, QComboBox:focus { border: 2px solid %1; }"
               "QPushButton { min-height: %4px; border-radius: %5px; padding: 0 20px;"
               " background: %1; color: white; border: none; font-weight: 600; }"
               "QPushButton:pressed { background: %2; }"
               "QPushButton:disabled { background: #E0E0E0; color: #9E9E9E; }"
               "QPushButton[flat=\"true\"] { background: transparent; color: %1; }")
        .arg(brand, pressed, page)
        .arg(kButtonMinHeight)
        .arg(kButtonRadius);
}

void applyTheme(QWidget* root) {
    QPalette p = root->palette();
    p.setColor(QPalette::Window, kPageBackground);
    p.setColor(QPalette::Highlight, kBrand);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Button, kBrand);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Link, kBrand);
    root->setPalette(p);
    root->setAutoFillBackground(true);
    root->setStyleSheet(appStyleSheet());
}

}  // namespace ui
