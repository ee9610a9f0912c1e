#pragma once
// Money arithmetic shared by the till, the payment sheet and every receipt. Amounts are
// doubles rounded to cents at each line and each sum; nothing here ever throws.

#include <QString>

#include <stdexcept>

// Cents, halves away from zero, judged on the double that amount * 100 yields (so 0.125
// gives 0.13 but 1.005, stored as 1.00499..., gives 1.0). NaN and infinities pass through.
double round2(double amount);

// The symbol, then the amount as "#,##0.00" (en_US grouping), the minus after the symbol.
// The digits shown are those of round2(amount), so a text always matches the stored cents.
QString money(double amount, const QString& symbol = QStringLiteral("GH₵"));

// The amount rounded to cents with exactly two decimals and no grouping ("-5.00"): the
// plain number text used inside summaries and notes.
QString fixed2(double amount);

// Amounts at or beyond this size (or not finite) never enter a sale: a price from the server
// or an amount typed by the cashier is refused where it enters, so no total can overflow.
inline constexpr double kAmountLimit = 1e13;
// Whether amount may enter a sale: finite and below kAmountLimit in size.
bool isSaleAmount(double amount);

// Refuses an amount that may not enter a sale (see isSaleAmount); what() is a sentence the
// till can show the cashier as it stands.
class AmountError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
