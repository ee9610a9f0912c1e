#include "core/money.h"

#include <cmath>

namespace {

// The decimal digits of a whole, non-negative double, exact at any magnitude.
QString wholeDigits(double whole) {
    return QString::number(whole, 'f', 0);
}

struct Cents {
    bool negative = false;
    QString units;     // integer part, no grouping
    QString decimals;  // always two digits
};

Cents splitCents(double amount) {
    Cents c;
    // From 2^52 on every double is whole: its digits are taken as they are, since counting
    // its cents could overflow to infinity (1e308 * 100).
    if (std::fabs(amount) >= 4503599627370496.0) {
        c.negative = amount < 0;
        c.units = wholeDigits(std::fabs(amount));
        c.decimals = QStringLiteral("00");
        return c;
    }
    const double cents = std::round(round2(amount) * 100.0);
    // A value that rounds to zero cents is shown unsigned: "-0.00" is never a real amount.
    c.negative = cents < 0;
    QString digits = wholeDigits(std::fabs(cents));
    if (digits.size() < 3)
        digits = QString(3 - digits.size(), QLatin1Char('0')) + digits;
    c.units = digits.left(digits.size() - 2);
    c.decimals = digits.right(2);
    return c;
}

QString grouped(const QString& units) {
    QString out;
    const qsizetype n = units.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += units.at(i);
    }
    return out;
}

QString nonFinite(double amount) {
    // Not a number: no amount at all, shown as a dash rather than the C library's "nan".
    if (std::isnan(amount))
        return QStringLiteral("—");
    return amount < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
}

}  // namespace

double round2(double amount) {
    // From 2^52 on every double is whole, and amount * 100 could overflow to infinity.
    if (std::fabs(amount) >= 4503599627370496.0)
        return amount;
    // std::round rounds halves away from zero and keeps NaN and infinities as they are.
    return std::round(amount * 100.0) / 100.0;
}

QString money(double amount, const QString& symbol) {
    if (!std::isfinite(amount))
        return symbol + nonFinite(amount);
    const Cents c = splitCents(amount);
    return symbol + (c.negative ? QStringLiteral("-") : QString()) + grouped(c.units) +
           QLatin1Char('.') + c.decimals;
}

QString fixed2(double amount) {
    if (!std::isfinite(amount))
        return nonFinite(amount);
    const Cents c = splitCents(amount);
    return (c.negative ? QStringLiteral("-") : QString()) + c.units + QLatin1Char('.') + c.decimals;
}

bool isSaleAmount(double amount) {
    return std::isfinite(amount) && std::abs(amount) < kAmountLimit;
}
