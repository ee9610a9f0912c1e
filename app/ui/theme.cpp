/*
 * Builds one style sheet from a template and the theme's constants, and puts it, with a matching
 * palette and font, on the widget trees that take the application's look. applyTheme calls
 * themeWidget, which calls installTheme, so the application-wide setup is done whichever of them
 * runs first. Roles travel through the dynamic property "ui": a setter writes a name, the sheet's
 * selectors match it, and repolish makes Qt match again. The label colouring functions at the end
 * go another way and give the label a small sheet of its own.
 */
#include "ui/theme.h"

#include "ui/focus.h"
#include "ui/icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QStyle>

#include <utility>

namespace ui {
namespace {

QString hex(const QColor& c) {
    // Drops the alpha: kBrand, 0xFFFE7F13, becomes "#fe7f13". A translucent colour has to go
    // through argb instead.
    return c.name(QColor::HexRgb);
}

// With its transparency, as the style sheet writes it (#AARRGGBB).
QString argb(const QColor& c) {
    // kBrandHoverLayer, 0x14FE7F13, becomes "#14fe7f13": alpha 0x14 is 20 of 255, about 8 %
    // opaque.
    return c.name(QColor::HexArgb);
}

// The names returned here must be spelled as in the [ui="..."] selectors of appStyleSheet. A name
// that no selector has raises no error: the button just falls back to the plain QPushButton look.
// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new role that was not added.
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
        case ButtonRole::InField:
            return "infield";
        case ButtonRole::Link:
            return "link";
        case ButtonRole::Icon:
            return "icon";
    }
    // Reached only by a value outside the enumerators. Filled is also how a QPushButton without a
    // role looks.
    return "filled";
}

// The label counterpart of buttonRoleName, tied to the QLabel[ui="..."] selectors in the same way.
// "body" has no rule of its own: such a label gets the plain QLabel rule, and writing the name
// still matters because it replaces an earlier role.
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
        case TextRole::Warning:
            return "warning";
        case TextRole::Success:
            return "success";
    }
    // For a value outside the enumerators, the plain label look.
    return "body";
}

}  // namespace

// The sheet is put together on the first call and kept for the life of the program, so later calls
// are cheap and return the same text. Other functions rely on that: they compare a widget's sheet
// with this one to tell whether it is themed already.
QString appStyleSheet() {
    // The focus is shown by the focus ring alone (ui/focus.h): no rule here has :focus, and
    // buttons and combo boxes draw no focus box of the style's own (outline: none). A combo
    // box is a field: its drop-down is no bevel but an arrow inside the field's outline.
    static const QString sheet = [] {
        // An attribute and a pseudo-state weigh the same in a selector, and between equals the
        // later rule wins. So QPushButton[ui="tonal"] overrides QPushButton:disabled above it and
        // needs a :disabled rule of its own further down; a role added here needs the same for
        // each state that should look different. What a role's rule leaves out still comes from
        // the plain QPushButton rule: "pay-button" changes height and font and keeps the brand
        // background. The fields' 1 px border and 10 px side padding are counted on by
        // TextField::placeTrailing, whose inset is 11.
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
QLabel[ui="snack-text"] { color: @onsnack; }
QLabel[ui="warning"] { color: @warning; }
QLabel[ui="success"] { color: @success; font-size: 18px; font-weight: 700; }

QLineEdit { lineedit-password-character: 8226; }
QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox {
    background: @surface; color: @text; border: 1px solid @outline; border-radius: @fieldradiuspx;
    padding: 7px 10px; selection-background-color: @brand; selection-color: @onbrand;
}
QLineEdit:disabled { color: @muted; background: @disabledfield; }
QComboBox:disabled { color: @muted; background: @disabledfield; }
QComboBox::drop-down {
    subcontrol-origin: padding; subcontrol-position: center right; width: 20px;
    border: none; background: transparent;
}
QComboBox::down-arrow { image: url("@comboarrow"); width: 18px; height: 18px; }
QComboBox::down-arrow:disabled { image: url("@disabledcomboarrow"); }
QAbstractButton, QComboBox { outline: none; }

QToolButton { color: @text; }
QPushButton, QPushButton[ui="filled"] {
    background: @brand; color: @onbrand; border: none; border-radius: @radiuspx;
    min-height: @minh; padding: 0 24px; font-weight: 600;
}
QPushButton:hover { background: @brandhover; }
QPushButton:pressed { background: @brandpressed; }
QPushButton:disabled { background: @disabledfill; color: @disabledtext; }
QPushButton[ui="tonal"] {
    background: @container; color: @oncontainer; border: none; border-radius: @radiuspx;
    min-height: @minh; padding: 0 24px; font-weight: 600;
}
QPushButton[ui="tonal"]:disabled { background: @disabledfill; color: @disabledtext; }
QPushButton[ui="outlined"] {
    background: transparent; color: @brand; border: 1px solid @outline;
    border-radius: @radiuspx; min-height: 40px; padding: 0 20px; font-weight: 600;
}
QPushButton[ui="outlined"]:disabled { color: @disabledtext; }
QPushButton[flat="true"], QPushButton[ui="text"], QPushButton[ui="danger"],
QPushButton[ui="infield"], QPushButton[ui="link"] {
    background: transparent; color: @brand; border: none; border-radius: 8px;
    min-height: 36px; padding: 0 12px; font-weight: 600;
}
QPushButton[ui="infield"] { min-height: 28px; padding: 0 8px; }
QPushButton[ui="link"] { min-height: 28px; font-weight: 400; font-size: 12px; }
QPushButton[ui="danger"] { color: @error; }
QPushButton[ui="text"][tone="dark"] { color: @text; padding: 0 8px; }
QPushButton[ui="text"]:hover, QPushButton[ui="danger"]:hover, QPushButton[ui="infield"]:hover,
QPushButton[ui="link"]:hover { background: @brandlayer; }
QPushButton[ui="text"]:disabled, QPushButton[ui="danger"]:disabled,
QPushButton[ui="infield"]:disabled, QPushButton[ui="link"]:disabled { color: @disabledtext; }

QToolButton[ui="icon"] { background: transparent; border: none; border-radius: 18px; padding: 6px; }
QToolButton[ui="icon"]:hover { background: @hoverlayer; }
QToolButton[ui="icon"]::menu-indicator { image: none; width: 0px; }
QPushButton[ui="icon"], QPushButton[ui="icon"]:disabled {
    background: transparent; border: none; border-radius: 18px; padding: 6px; min-height: 0;
}
QPushButton[ui="icon"]:hover { background: @hoverlayer; }

QFrame[ui="card"] { background: @surface; border: 1px solid @cardborder; border-radius: 12px; }
QFrame[ui="card"] QLabel { border: none; }

QPushButton[ui="chip"] {
    background: @surface; color: @text; border: 1px solid @outline; border-radius: 8px;
    min-height: 32px; padding: 0 12px;
}
QPushButton[ui="chip"]:checked { background: @container; border-color: @container; color: @oncontainer; }
QPushButton[ui="chip"]:disabled { color: @disabledtext; }
QPushButton[ui="segment"] {
    background: @surface; color: @text; border: 1px solid @outline; border-radius: 0;
    min-height: 40px; padding: 0 16px; margin-left: -1px;
}
QPushButton[ui="segment"][edge="first"] { border-top-left-radius: 20px; border-bottom-left-radius: 20px; margin-left: 0; }
QPushButton[ui="segment"][edge="last"] { border-top-right-radius: 20px; border-bottom-right-radius: 20px; }
QPushButton[ui="segment"][edge="only"] { border-radius: 20px; margin-left: 0; }
QPushButton[ui="segment"]:checked { background: @container; color: @oncontainer; }

QWidget[ui="popup-panel"] { background: @surface; border-radius: @popupradiuspx; }
QWidget[ui="popup-panel"][placement="bottom"] {
    border-radius: 0; border-top-left-radius: @popupradiuspx; border-top-right-radius: @popupradiuspx;
}
QWidget[ui="sheet-handle"] { background: @outline; border-radius: 2px; }
QPushButton[ui="list-row"] {
    text-align: left; border: none; border-radius: 8px; padding: 12px 16px;
    background: transparent; color: @text; font-weight: 400; min-height: 0;
}
QPushButton[ui="list-row"][selected="true"] { background: @container; font-weight: 600; }
QPushButton[ui="list-row"]:hover { background: @rowhover; }
QPushButton[ui="snack-action"] {
    color: @snackaction; background: transparent; border: none; font-weight: 600;
    padding: 6px 8px; min-height: 0;
}

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QToolTip { background: @tooltip; color: @onsnack; border: none; padding: 4px 8px; }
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
        // The till's cart panel.
        css += QStringLiteral(R"(
QPushButton[ui="extra-chip"] {
    background: @surface; color: @text; border: 1px solid @outline; border-radius: 16px;
    min-height: 32px; padding: 0 12px; font-weight: 500;
}
QPushButton[ui="extra-chip"][active="true"] { border-color: @dark; font-weight: 600; }
QPushButton[ui="extra-chip"][highlight="true"] { background: @brand; border-color: @brand; color: @onbrand; }
QPushButton[ui="extra-chip"]:disabled { color: @disabledtext; }
QToolButton[ui="qty-button"] { background: @surface; border: 1px solid @outline; border-radius: 14px; }
QToolButton[ui="qty-button"]:hover { background: @hoverlayer; }
QPushButton[ui="adjust-chip"] {
    background: @surface; border: 1px solid @outline; border-radius: 10px; padding: 0 10px;
    text-align: left; min-height: 0;
}
QPushButton[ui="adjust-chip"]:hover { background: @rowhover; }
QPushButton[ui="adjust-chip"][state="value"] { border-color: @brand; }
QPushButton[ui="adjust-chip"][state="error"] { border-color: @error; }
QLabel[ui="chip-caption"] { color: @muted; font-size: 11px; font-weight: 600; }
QLabel[ui="chip-value"] { color: @text; font-weight: 600; }
QLabel[ui="chip-value"]:disabled { color: @disabledtext; }
QLabel[ui="coupon-message"] { color: @error; font-size: 12px; }
QLabel[ui="promo"] { color: @success; }
QLabel[ui="total-big"] { font-size: 22px; font-weight: 800; }
QFrame[ui="totals-box"] { background: @page; border-radius: 10px; }
QPushButton[ui="pay-button"] { min-height: 54px; font-size: 16px; font-weight: 700; }
QPushButton[ui="outlined"][danger="true"] { color: @error; }
QPushButton[ui="outlined"][danger="true"]:disabled { color: @disabledtext; }
)");
        // Longer names first: "@brand" is the start of "@brandhover".
        const std::pair<const char*, QString> values[] = {
            {"@page", hex(kPageBackground)},
            {"@hairline", hex(kHairline)},
            {"@dark", hex(kSelectedDark)},
            {"@surface", hex(kSurface)},
            {"@onbrand", hex(kOnBrand)},
            {"@brandhover", hex(kBrandHover)},
            {"@brandpressed", hex(kBrandPressed)},
            {"@brandlayer", argb(kBrandHoverLayer)},
            {"@brand", hex(kBrand)},
            {"@text", hex(kText)},
            {"@muted", hex(kMuted)},
            {"@outline", hex(kOutline)},
            {"@error", hex(kError)},
            {"@warning", hex(kWarning)},
            {"@success", hex(kSuccess)},
            {"@oncontainer", hex(kOnBrandContainer)},
            {"@container", hex(kBrandContainer)},
            {"@disabledfill", hex(kDisabledFill)},
            {"@disabledfield", hex(kDisabledFieldFill)},
            {"@disabledtext", hex(kDisabledText)},
            {"@hoverlayer", argb(kHoverLayer)},
            {"@cardborder", hex(kCardBorder)},
            {"@rowhover", hex(kRowHover)},
            {"@tooltip", hex(kTooltip)},
            {"@onsnack", hex(kOnSnack)},
            {"@snackaction", hex(kSnackAction)},
            {"@popupradius", QString::number(kPopupRadius)},
            {"@fieldradius", QString::number(kFieldRadius)},
            {"@radius", QString::number(kButtonRadius)},
            {"@minh", QString::number(kButtonMinHeight) + QStringLiteral("px")},
            {"@disabledcomboarrow", iconFile(QStringLiteral("chevron-down"), kDisabledIcon)},
            {"@comboarrow", iconFile(QStringLiteral("chevron-down"), kIcon)},
        };
        // Plain text replacement, in array order and for all occurrences. The units differ by
        // name: "@radiuspx" has its front part replaced and becomes "12px", while "@minh" brings
        // its own unit and becomes "48px". A name used in the sheet but missing from the array
        // would stay in the text as it is.
        for (const auto& [name, value] : values)
            css.replace(QLatin1String(name), value);
        return css;
    }();
    return sheet;
}

namespace {

// Themes each top-level window of the application's own when it is first shown (a page or a
// navigator shown on its own, as tools and tests do), unless it holds themed content already
// (the host's window around the root view). Dialogs are left alone: the plug-ins' dialogs
// keep the platform's look.
class WindowTheme : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on the application, so it sees the events of all its widgets and other objects;
    // the cheap type test comes first for that reason. It returns false on every path, so the
    // window still gets its show event, by then with the theme in place.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        // A static cast is enough, since isWidgetType was tested above.
        auto* w = static_cast<QWidget*>(watched);
        // The window type test leaves out popups, tool tips and tool windows. The cast is needed
        // as well, because a QDialog can be given the plain Qt::Window type.
        if (!w->isWindow() || w->windowType() != Qt::Window || qobject_cast<QDialog*>(w) ||
            w->property("ui-theme-seen").toBool())
            return false;
        // Set before the search below, so that a window found to hold themed content is not
        // searched again at each later show.
        w->setProperty("ui-theme-seen", true);
        const QString sheet = appStyleSheet();
        // The window was themed directly, through applyTheme or themeWidget, before it was shown.
        if (w->styleSheet() == sheet)
            return false;
        // findChildren goes through the whole tree, not just the direct children, so themed
        // content is found however deep it sits. One such widget is enough to leave the window
        // alone.
        for (const QWidget* inner : w->findChildren<QWidget*>()) {
            if (inner->styleSheet() == sheet)
                return false;
        }
        applyTheme(w);
        return false;
    }
};

}  // namespace

// The size is set in pixels, like the font sizes in the style sheet, so the two keep their
// proportions whatever the screen's dots per inch.
QFont appFont() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(kFontPixelSize);
    return font;
}

// Runs again for each widget that is themed, so each step has to be harmless when repeated.
// Without a QApplication the font and the event filter are skipped, and a later call can still set
// them up.
void installTheme() {
    initIcons();
    installFocusRules();
    // Under a style sheet Qt does not pass a widget's font on to the widgets made inside its
    // children later: they keep the application's font. So the theme's font is the
    // application's, and every widget has it however and whenever it was made.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
        QApplication::font() != appFont())
        QApplication::setFont(appFont());
    // The filter is a child of the application object and is deleted with it. QPointer then turns
    // null, so a second application in the same process gets a new filter, where a plain static
    // pointer would be left dangling.
    static QPointer<WindowTheme> windows;
    if (!windows && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        windows = new WindowTheme(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(windows);
    }
}

// Safe to repeat on the same widget: the palette and font are set to the same values, and the
// style sheet is skipped when it is already there.
void themeWidget(QWidget* root) {
    installTheme();
    // Starts from the widget's own palette, so colour roles not named below keep their values.
    // setColor without a group sets the active, inactive and disabled colours alike; the greyed
    // look of disabled controls comes from the style sheet instead.
    QPalette palette = root->palette();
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
    root->setPalette(palette);
    root->setFont(appFont());
    // Setting a style sheet makes Qt style the widget and everything inside it again, even when
    // the text is the same, which is costly on a full page.
    if (root->styleSheet() != appStyleSheet())
        root->setStyleSheet(appStyleSheet());
}

void applyTheme(QWidget* root) {
    themeWidget(root);
    // Fills root with its palette's Window colour, which themeWidget has just set to
    // kPageBackground. Popups and snack bars use themeWidget alone and so do not get this fill.
    root->setAutoFillBackground(true);
}

// Needed after a change to a property that a selector tests, such as "ui": Qt does not match the
// style sheet again by itself when a dynamic property changes.
void repolish(QWidget* widget) {
    // A widget not polished yet matches the style sheet with its properties as they are when
    // it is first polished (shown or measured); matching it now as well would do that work
    // twice, for every widget a page gives a role to while it builds.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->update();
        return;
    }
    // The order matters: unpolish drops what was worked out for the old property values, and
    // polish then matches the rules with the new ones.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// The property has to be written before repolish, which reads it. There is one "ui" property per
// widget, so a new role replaces the old one, as well as names such as "chip" or "pay-button" that
// are set without this function.
void setRole(QAbstractButton* button, ButtonRole role) {
    button->setProperty("ui", QString::fromLatin1(buttonRoleName(role)));
    button->setCursor(Qt::PointingHandCursor);
    repolish(button);
}

// Changes the role only. A colour given by setTextColor, setLabelTone or setNoticeRole sits in the
// label's own style sheet and stays in force over the role's colour.
void setRole(QLabel* label, TextRole role) {
    label->setProperty("ui", QString::fromLatin1(textRoleName(role)));
    repolish(label);
}

// The rule is written for QFrame[ui="card"], so the widget has to be a QFrame or derive from it to
// get the white fill, border and rounded corners.
void makeCard(QWidget* frame) {
    frame->setProperty("ui", QStringLiteral("card"));
    // Lets the style sheet's background be drawn on a widget whose own painting would not draw it.
    frame->setAttribute(Qt::WA_StyledBackground, true);
    repolish(frame);
}

// ---- Record lists, notices and switches ----
void setNoticeRole(QLabel* label) {
    // The application's sheet has no rule for "notice", so the property only marks the label. The
    // colour comes from the label's own sheet on the next line, which wins over the sheets of the
    // widgets around it. Setting that sheet also restyles the label, so no repolish is needed.
    label->setProperty("ui", QStringLiteral("notice"));
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(hex(kBrand)));
}

// ---- The manage dashboard ----
void setTextColor(QLabel* label, const QColor& color) {
    // A new style sheet matches the label again: not when the colour stays (a figure shown
    // again on every load).
    const QString sheet = QStringLiteral("QLabel { color: %1; }").arg(hex(color));
    // The sheet now on the label serves as the memory of its last colour. A different one is
    // replaced whole, so a weight set earlier by setLabelTone goes with it.
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

// ---- Sales history and till session ----
void setLabelTone(QLabel* label, const QColor& color, bool bold) {
    // Kept apart from the sheet so that the colour can be read back without parsing style text.
    label->setProperty("ui-color", color.name());
    // kGood in bold gives "QLabel { color: #388e3c; font-weight: 700; }". The weight is written
    // even when not bold, so a label with the "title" role drops from 600 to 400, while its font
    // size, not named here, still comes from the role.
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-weight: %2; }")
            .arg(hex(color), bold ? QStringLiteral("700") : QStringLiteral("400")));
}

}  // namespace ui
