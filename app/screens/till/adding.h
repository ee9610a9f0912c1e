#pragma once
// The rules of adding an item that need no widget: the texts the till shows on the way and
// the expiry arithmetic. The road itself (TillScreen::add) is in adding.cpp.

#include <QDateTime>
#include <QString>

#include <corvane/json.h>

#include <optional>

namespace till {

using Json = nlohmann::ordered_json;

// A number field of a product row; fallback when missing or not a number.
double numberOf(const Json& row, const char* key, double fallback = 0);
// A text field of a product row; empty when missing or not text.
QString textOf(const Json& row, const char* key);

// "Only 5 of Cola in stock." (two decimals when the stock is not whole; " (open sales
// included)" when more than one sale is open).
QString stockMessage(double stock, const QString& name, bool severalOpen);
// Whole days from now until expiry, cut toward zero.
int daysUntil(const QDateTime& now, const QDateTime& expiry);
// The note for stock that expires within 30 days, or nothing beyond that.
std::optional<QString> expiryNote(const QString& name, int days);
QString expiredStockText(double expired, const QString& name);
// A variant's label under its parent: "Shirt - Red,XL" under "Shirt" reads "Red / XL".
QString variantLabel(const QString& parentName, const QString& variantName);
// Why a product cannot enter a sale at this quantity (its price or the line's value is not a
// sale amount), or nothing when it can.
std::optional<QString> amountRefusal(const Json& product, double lineQty);

}  // namespace till
