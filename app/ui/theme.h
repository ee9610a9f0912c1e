#pragma once
// The application's look, all of it in one place: the colours, the sizes, the style sheet of
// the application's own widgets, the roles that buttons, labels and frames take in it, and the
// focus ring. Screens and widgets take colours and sizes from here and set no style sheet of
// their own.

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace ui {

// The brand colours.
inline const QColor kBrand = QColor::fromRgba(0xFFFE7F13);
inline const QColor kPageBackground = QColor::fromRgba(0xFFF6F7F9);
inline const QColor kSurface = QColor::fromRgba(0xFFFFFFFF);
inline const QColor kOnBrand = QColor::fromRgba(0xFFFFFFFF);
inline const QColor kText = QColor::fromRgba(0xFF1C1B1F);
inline const QColor kMuted = QColor::fromRgba(0xFF6B7280);
inline const QColor kOutline = QColor::fromRgba(0xFFC7C9D1);
inline const QColor kError = QColor::fromRgba(0xFFBA1A1A);
inline const QColor kSuccess = QColor::fromRgba(0xFF2E7D32);
// A light tint of the brand for selected chips and tonal buttons, and the text on it.
inline const QColor kBrandContainer = QColor::fromRgba(0xFFFFDBC8);
inline const QColor kOnBrandContainer = QColor::fromRgba(0xFF5A2800);
// Filled buttons under the pointer and pressed.
inline const QColor kBrandHover = QColor::fromRgba(0xFFF07410);
inline const QColor kBrandPressed = QColor::fromRgba(0xFFDB690E);
// Disabled controls: their background and their text (and icons).
inline const QColor kDisabledFill = QColor::fromRgba(0xFFE4E4E7);
inline const QColor kDisabledFieldFill = QColor::fromRgba(0xFFF0F1F3);
inline const QColor kDisabledText = QColor::fromRgba(0xFF9A9AA2);
inline const QColor kDisabledIcon = QColor::fromRgba(0xFFA0A2A8);
// Icons on light surfaces, a card's border, a list row under the pointer.
inline const QColor kIcon = QColor::fromRgba(0xFF44474F);
inline const QColor kCardBorder = QColor::fromRgba(0xFFE3E4E8);
inline const QColor kRowHover = QColor::fromRgba(0xFFF1F2F4);
// Translucent layers: a text button under the pointer, an icon button under the pointer.
inline const QColor kBrandHoverLayer = QColor::fromRgba(0x14FE7F13);
inline const QColor kHoverLayer = QColor::fromRgba(0x14000000);
// Pictures that are missing or still loading.
inline const QColor kPlaceholderFill = QColor::fromRgba(0xFFECEDF0);
// The dark barrier behind dialogs and sheets; tooltips; snack bars and their action text.
inline const QColor kBarrier = QColor::fromRgba(0x8A000000);
inline const QColor kTooltip = QColor::fromRgba(0xFF303034);
inline const QColor kSnack = QColor::fromRgba(0xFF322F35);
inline const QColor kOnSnack = QColor::fromRgba(0xFFFFFFFF);
inline const QColor kSnackAction = QColor::fromRgba(0xFFFFB68E);
// The focus ring: one look for every control that has the keyboard focus.
inline const QColor kFocusRing = QColor::fromRgba(0xFF5A2800);

// Status colours of the business tools' pills and alert figures.
// The till's sync status chip.
inline const QColor kStatusExpired = QColor::fromRgba(0xFFE53935);
inline const QColor kStatusOffline = QColor::fromRgba(0xFFEF6C00);
inline const QColor kStatusSyncing = QColor::fromRgba(0xFF1976D2);
inline const QColor kStatusUploading = QColor::fromRgba(0xFFB26A00);
inline const QColor kStatusOnline = QColor::fromRgba(0xFF388E3C);

inline const QColor kToolOrange = QColor::fromRgba(0xFFEF6C00);
inline const QColor kToolBlue = QColor::fromRgba(0xFF1976D2);
inline const QColor kToolGreen = QColor::fromRgba(0xFF388E3C);
inline const QColor kToolGrey = QColor::fromRgba(0xFF616161);
inline const QColor kToolRed = QColor::fromRgba(0xFFD32F2F);
inline const QColor kToolPurple = QColor::fromRgba(0xFF8E24AA);
inline const QColor kToolTeal = QColor::fromRgba(0xFF00796B);

// Checkout: what is still to pay, and the chat button's WhatsApp green.
inline const QColor kWarning = QColor::fromRgba(0xFFE65100);
inline const QColor kWhatsApp = QColor::fromRgba(0xFF25D366);

// The till: hairlines, stock badges, the out-of-stock veil and the dark selected chips.
inline const QColor kHairline = QColor::fromRgba(0xFFE3E4E8);
inline const QColor kLowStockTint = QColor::fromRgba(0xFFFDE2E1);
inline const QColor kLowStockText = QColor::fromRgba(0xFF9B1C1C);
inline const QColor kStockBadge = QColor::fromRgba(0xFFF0F1F3);
inline const QColor kOutOfStockRow = QColor::fromRgba(0xFFFAFAFB);
inline const QColor kVeil = QColor::fromRgba(0xB8FFFFFF);  // white at 72 %
inline const QColor kSelectedDark = QColor::fromRgba(0xFF1C1B1F);

// Sizes in logical pixels.
inline constexpr int kButtonMinHeight = 48;
inline constexpr int kButtonRadius = 12;
inline constexpr int kFieldMinHeight = 40;
inline constexpr int kFieldRadius = 6;
inline constexpr int kIconSize = 20;
inline constexpr int kSmallIconSize = 18;
inline constexpr int kButtonIconSize = 22;
inline constexpr int kSpinnerDiameter = 20;
inline constexpr int kFontPixelSize = 14;
// The small print's size: no text, and never an amount, is drawn smaller than this.
inline constexpr int kSmallTextPixelSize = 12;
inline constexpr int kFocusRingWidth = 2;
inline constexpr int kFocusRingGap = 2;
inline constexpr int kFocusRingRadius = 10;
// Dialogs and sheets.
inline constexpr int kDialogMaxWidth = 560;
inline constexpr int kDialogMinWidth = 280;
inline constexpr int kDialogPreferredWidth = 400;
inline constexpr int kSheetMaxWidth = 640;
inline constexpr int kPopupWindowMargin = 24;
inline constexpr int kPopupRadius = 20;
inline constexpr int kListRowHeight = 44;
// Snack bars.
inline constexpr int kSnackMargin = 16;
inline constexpr int kSnackMaxWidth = 560;
inline constexpr int kSnackRadius = 6;

// The theme's font: DejaVu Sans at kFontPixelSize. It is the application's font as well.
QFont appFont();
// Prepares the application for the kit: icons, the keyboard rules (ui/focus.h) and the
// application's font (appFont), which the plug-ins' own dialogs share. Idempotent. The other
// looks go on the application's own widgets only, so that the plug-ins' own dialogs keep the
// platform's style: on the root view and the kit's popups and snack bars (applyTheme,
// themeWidget), and on any window of the application's own (not a dialog) that is shown
// holding no themed content, such as a page shown on its own.
void installTheme();
// installTheme, plus the palette, the font and the style sheet on w and everything inside it.
// The kit's popups and snack bars, which sit on the window outside the root view, take it.
void themeWidget(QWidget* w);
// themeWidget, plus the page background on root: for the root view, and for tools that show a
// page on its own.
void applyTheme(QWidget* root);
// The style sheet itself. A QPushButton without a role is a filled button, a flat one a
// text button.
QString appStyleSheet();

enum class ButtonRole {
    Filled,    // the action that confirms: brand background, at least 48 px high
    Tonal,     // a secondary filled action
    Outlined,  // bordered, transparent
    Text,      // flat brand-coloured text (links, "Cancel")
    Danger,    // flat red text (removing, deleting)
    InField,   // a compact text button inside a text field ("Use email")
    Link,      // small plain text that opens something ("Server: ...")
    Icon,      // a round icon-only button (the password's eye)
};
void setRole(QAbstractButton* button, ButtonRole role);

enum class TextRole {
    Display,   // the product name on the sign-in page
    Headline,  // page and dialog titles
    Title,     // card and section titles
    Body,
    Muted,  // grey secondary lines
    Small,  // small print
    Error,  // red failure lines
    // Checkout amounts
    Warning,  // orange: money still to pay
    Success,  // green, bold and larger: change to give
};
void setRole(QLabel* label, TextRole role);

// A white rounded card with a thin border (a QFrame with the role "card").
void makeCard(QWidget* frame);

// Re-applies the style sheet after a role property changed.
void repolish(QWidget* widget);

// ---- Record lists, notices and switches ----
// The thin line between the rows of a list, and under a page's bar.
inline const QColor kDivider = QColor::fromRgba(0xFFE3E4E8);
// The track of a switch that is off.
inline const QColor kSwitchTrackOff = QColor::fromRgba(0xFFE4E4E7);
// An orange notice line: a load that failed while what was shown before stays.
void setNoticeRole(QLabel* label);

// ---- The manage dashboard: the figure cards' tints and the trend note ----
inline const QColor kFigureBlue = QColor::fromRgba(0xFF2563EB);
inline const QColor kFigureAmber = QColor::fromRgba(0xFFF59E0B);
inline const QColor kFigureRose = QColor::fromRgba(0xFFE11D48);
inline const QColor kFigureGreen = QColor::fromRgba(0xFF059669);
inline const QColor kFigureViolet = QColor::fromRgba(0xFF7C3AED);
inline const QColor kTrendUp = QColor::fromRgba(0xFF047857);
inline const QColor kTrendDown = QColor::fromRgba(0xFFBE123C);
// Colours a label's text (the trend note's green or red, a figure's colour). The style sheet
// gives every label the text colour, so a colour set in a label's palette is not drawn: this
// is the way to colour one.
void setTextColor(QLabel* label, const QColor& color);

// ---- Settings ----
// The background of the settings page's failure snack bars.
inline const QColor kSettingsErrorSnack = QColor::fromRgba(0xFFD32F2F);

// ---- Sales history and till session ----
// Upload states and the cash result of a closed till: green, orange, red and blue of shade 700.
inline const QColor kGood = QColor::fromRgba(0xFF388E3C);
inline const QColor kPending = QColor::fromRgba(0xFFEF6C00);
inline const QColor kBad = QColor::fromRgba(0xFFD32F2F);
inline const QColor kOver = QColor::fromRgba(0xFF1976D2);
// A label in a colour of its own (the colour is kept in the property "ui-color" as #rrggbb),
// bold when asked.
void setLabelTone(QLabel* label, const QColor& color, bool bold);

}  // namespace ui
