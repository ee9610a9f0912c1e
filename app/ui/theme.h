#pragma once
// The application's look: brand colours, the style sheet every screen shares and the roles
// that buttons, labels and frames take in it.

#include <QColor>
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
// A light tint of the brand for selected chips and tonal buttons.
inline const QColor kBrandContainer = QColor::fromRgba(0xFFFFDBC8);

// The till: hairlines, stock badges, the out-of-stock veil and the dark selected chips.
inline const QColor kHairline = QColor::fromRgba(0xFFE3E4E8);
inline const QColor kLowStockTint = QColor::fromRgba(0xFFFDE2E1);
inline const QColor kLowStockText = QColor::fromRgba(0xFF9B1C1C);
inline const QColor kStockBadge = QColor::fromRgba(0xFFF0F1F3);
inline const QColor kOutOfStockRow = QColor::fromRgba(0xFFFAFAFB);
inline const QColor kVeil = QColor::fromRgba(0xB8FFFFFF);  // white at 72 %
inline const QColor kSelectedDark = QColor::fromRgba(0xFF1C1B1F);

inline constexpr int kButtonMinHeight = 48;
inline constexpr int kButtonRadius = 12;

// Sets the palette, the font and the style sheet on the application. Idempotent. The whole
// application gets them because dialogs, sheets and snack bars sit on the top-level window,
// which may be the host's and not a child of the root view.
void installTheme();
// installTheme, plus the page background on the root widget.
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
};
void setRole(QLabel* label, TextRole role);

// A white rounded card with a thin border (a QFrame with the role "card").
void makeCard(QWidget* frame);

// Re-applies the style sheet after a role property changed.
void repolish(QWidget* widget);

}  // namespace ui
