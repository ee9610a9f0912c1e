#include "ui/theme.h"

#include "ui/icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QStyle>

namespace ui {
namespace {

QString hex(const QColor& c) {
    return c.name(QColor::HexRgb);
}

const char* buttonRoleName(ButtonRole role) {
    switch (role) {
        case ButtonRole::Filled:
            return "filled";
        case ButtonRole::Tonal:
            return "tonal";
        case ButtonRole::Outlined:
            return "outlined";
        case ButtonRole::Text:
            return "text";
        case ButtonRole::Danger:
            return "danger";
    }
    return "filled";
}

const char* textRoleName(TextRole role) {
    switch (role) {
        case TextRole::Display:
            return "display";
        case TextRole::Headline:
            return "headline";
        case TextRole::Title:
            return "title";
        case TextRole::Body:
            return "body";
        case TextRole::Muted:
            return "muted";
        case TextRole::Small:
            return "small";
        case TextRole::Error:
            return "error";
    }
    return "body";
}

}  // namespace

QString appStyleSheet() {
    QString css = QStringLiteral(R"(
QWidget[page="true"], QWidget#appRoot { background: @page; }
QLabel { color: @text; background: transparent; }
QLabel[ui="display"] { font-size: 30px; font-weight: 800; }
QLabel[ui="headline"] { font-size: 22px; font-weight: 600; }
QLabel[ui="title"] { font-size: 16px; font-weight: 600; }
QLabel[ui="muted"] { color: @muted; }
QLabel[ui="small"] { color: @muted; font-size: 12px; }
QLabel[ui="error"] { color: @error; }
QLabel[ui="field-label"] { color: @muted; font-size: 12px; }
QLabel[ui="field-helper"] { color: @muted; font-size: 12px; }

QLineEdit { lineedit-password-character: 8226; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
    background: @surface; color: @text; border: 1px solid @outline; border-radius: 6px;
    padding: 7px 10px; selection-background-color: @brand; selection-color: @onbrand;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus,
QDoubleSpinBox:focus, QComboBox:focus { border: 2px solid @brand; padding: 6px 9px; }
QLineEdit:disabled { color: @muted; background: #F0F1F3; }

QToolButton { color: @text; }
QPushButton, QPushButton[ui="filled"] {
    background: @brand; color: @onbrand; border: none; border-radius: @radiuspx;
    min-height: @minh; padding: 0 24px; font-weight: 600;
}
QPushButton:hover { background: #F07410; }
QPushButton:pressed { background: #DB690E; }
QPushButton:disabled { background: #E4E4E7; color: #9A9AA2; }
QPushButton[ui="tonal"] {
    background: @container; color: #5A2800; border: none; border-radius: @radiuspx;
    min-height: @minh; padding: 0 24px; font-weight: 600;
}
QPushButton[ui="tonal"]:disabled { background: #EDEDEF; color: #9A9AA2; }
QPushButton[ui="outlined"] {
    background: transparent; color: @brand; border: 1px solid @outline;
    border-radius: @radiuspx; min-height: 40px; padding: 0 20px; font-weight: 600;
}
QPushButton[ui="outlined"]:disabled { color: #9A9AA2; }
QPushButton[flat="true"], QPushButton[ui="text"], QPushButton[ui="danger"] {
    background: transparent; color: @brand; border: none; border-radius: 8px;
    min-height: 36px; padding: 0 12px; font-weight: 600;
}
QPushButton[ui="danger"] { color: @error; }
QPushButton[ui="text"]:hover, QPushButton[ui="danger"]:hover { background: #14FE7F13; }
QPushButton[ui="text"]:disabled, QPushButton[ui="danger"]:disabled { color: #9A9AA2; }
QPushButton[ui="text"]:focus, QPushButton[ui="danger"]:focus { background: #1FFE7F13; }
QPushButton[ui="filled"]:focus, QPushButton[ui="tonal"]:focus { border: 2px solid #5A2800; }

QToolButton[ui="icon"] { background: transparent; border: none; border-radius: 18px; padding: 6px; }
QToolButton[ui="icon"]:hover { background: #14000000; }
QToolButton[ui="icon"]:focus { background: #1F000000; }

QFrame[ui="card"] { background: @surface; border: 1px solid #E3E4E8; border-radius: 12px; }
QFrame[ui="card"] QLabel { border: none; }

QPushButton[ui="chip"] {
    background: @surface; color: @text; border: 1px solid @outline; border-radius: 8px;
    min-height: 32px; padding: 0 12px;
}
QPushButton[ui="chip"]:checked { background: @container; border-color: @container; color: #5A2800; }
QPushButton[ui="chip"]:disabled { color: #9A9AA2; }
QPushButton[ui="segment"] {
    background: @surface; color: @text; border: 1px solid @outline; border-radius: 0;
    min-height: 40px; padding: 0 16px; margin-left: -1px;
}
QPushButton[ui="segment"][edge="first"] { border-top-left-radius: 20px; border-bottom-left-radius: 20px; margin-left: 0; }
QPushButton[ui="segment"][edge="last"] { border-top-right-radius: 20px; border-bottom-right-radius: 20px; }
QPushButton[ui="segment"][edge="only"] { border-radius: 20px; margin-left: 0; }
QPushButton[ui="segment"]:checked { background: @container; color: #5A2800; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QToolTip { background: #303034; color: white; border: none; padding: 4px 8px; }
)");
    // The till screen.
    css += QStringLiteral(R"(
QWidget[ui="app-bar"] { background: @surface; border-bottom: 1px solid @hairline; }
QWidget[ui="app-bar"] QLabel { border: none; }
QLabel[ui="shop-name"] { font-size: 18px; font-weight: 700; }
QFrame[ui="sale-chip"] { background: @surface; border: 1px solid @outline; border-radius: 16px; }
QFrame[ui="sale-chip"] QLabel { border: none; }
QFrame[ui="sale-chip"][active="true"] { background: @dark; border-color: @dark; }
QFrame[ui="sale-chip"][active="true"] QLabel { color: @surface; }
QPushButton[ui="category"] {
    background: @surface; color: @text; border: 1px solid @outline; border-radius: 16px;
    min-height: 32px; padding: 0 14px; font-weight: 500;
}
QPushButton[ui="category"]:checked { background: @dark; border-color: @dark; color: @surface; }
QPushButton[ui="cart-button"] { min-height: 54px; font-weight: 700; }
QWidget[ui="cart-column"] { background: @surface; border-left: 1px solid @hairline; }
QFrame[ui="rule"] { background: @hairline; border: none; }
)");
    css.replace(QStringLiteral("@hairline"), hex(kHairline));
    css.replace(QStringLiteral("@dark"), hex(kSelectedDark));
    css.replace(QStringLiteral("@page"), hex(kPageBackground));
    css.replace(QStringLiteral("@surface"), hex(kSurface));
    css.replace(QStringLiteral("@onbrand"), hex(kOnBrand));
    css.replace(QStringLiteral("@brand"), hex(kBrand));
    css.replace(QStringLiteral("@text"), hex(kText));
    css.replace(QStringLiteral("@muted"), hex(kMuted));
    css.replace(QStringLiteral("@outline"), hex(kOutline));
    css.replace(QStringLiteral("@error"), hex(kError));
    css.replace(QStringLiteral("@container"), hex(kBrandContainer));
    css.replace(QStringLiteral("@radius"), QString::number(kButtonRadius));
    css.replace(QStringLiteral("@minh"), QString::number(kButtonMinHeight) + QStringLiteral("px"));
    return css;
}

void installTheme() {
    initIcons();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    QPalette palette = app->palette();
    palette.setColor(QPalette::Window, kPageBackground);
    palette.setColor(QPalette::WindowText, kText);
    palette.setColor(QPalette::Base, kSurface);
    palette.setColor(QPalette::Text, kText);
    palette.setColor(QPalette::Button, kSurface);
    palette.setColor(QPalette::ButtonText, kText);
    palette.setColor(QPalette::Highlight, kBrand);
    palette.setColor(QPalette::HighlightedText, kOnBrand);
    palette.setColor(QPalette::PlaceholderText, kMuted);
    palette.setColor(QPalette::Link, kBrand);
    app->setPalette(palette);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    app->setFont(font);
    app->setStyleSheet(appStyleSheet());
}

void applyTheme(QWidget* root) {
    installTheme();
    QPalette p = root->palette();
    p.setColor(QPalette::Window, kPageBackground);
    root->setPalette(p);
    root->setAutoFillBackground(true);
}

void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

void setRole(QAbstractButton* button, ButtonRole role) {
    button->setProperty("ui", QString::fromLatin1(buttonRoleName(role)));
    button->setCursor(Qt::PointingHandCursor);
    repolish(button);
}

void setRole(QLabel* label, TextRole role) {
    label->setProperty("ui", QString::fromLatin1(textRoleName(role)));
    repolish(label);
}

void makeCard(QWidget* frame) {
    frame->setProperty("ui", QStringLiteral("card"));
    frame->setAttribute(Qt::WA_StyledBackground, true);
    repolish(frame);
}

}  // namespace ui
