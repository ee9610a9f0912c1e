/*
 * Configures ui::PagedStrip for categories with a height, texts for both directions and margins;
 * it adds no paging logic.
 */
#include "screens/till/category_strip.h"

#include <QHBoxLayout>

namespace till {

namespace {
constexpr int kStripHeight = 44;
}  // namespace

CategoryStrip::CategoryStrip(QWidget* parent)
    : ui::PagedStrip(kStripHeight,
                     {QStringLiteral("earlierCategories"), QStringLiteral("Earlier categories"),
                      QStringLiteral("laterCategories"), QStringLiteral("Later categories")},
                     parent) {
    setObjectName(QStringLiteral("categoryChips"));
    // Of a row 44 high, 4 above and 4 below leave 36 for the chips.
    row()->setContentsMargins(0, 4, 0, 4);
}

}  // namespace till
