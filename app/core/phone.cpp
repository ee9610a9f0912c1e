/*
 * Reduces a written number to its digits, notes whether it opened with a country code, and builds
 * the chat form from the two.
 */
#include "core/phone.h"

namespace phone {

namespace {

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

Digits digitsOf(const QString& written) {
    Digits out;
    const QString text = written.trimmed();
    qsizetype i = 0;
    if (text.startsWith(QLatin1Char('+'))) {
        out.international = true;
        i = 1;
    } else if (text.startsWith(QLatin1String("00"))) {
        // The international prefix, written as it is dialled.
        out.international = true;
        i = 2;
    }
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isDigit(c)) {
            out.digits += c;
            continue;
        }
        // "(0)", blanks inside the brackets allowed, once a country code has begun.
        if (c == QLatin1Char('(') && out.international && !out.digits.isEmpty()) {
            qsizetype j = i + 1;
            while (j < text.size() && text[j].isSpace())
                ++j;
            // In "+44 ( 0 ) 20" the index jumps to the closing bracket and the loop steps past it.
            // "(020)" does not match, so only its bracket is skipped and its digits stay.
            if (j < text.size() && text[j] == QLatin1Char('0')) {
                qsizetype k = j + 1;
                while (k < text.size() && text[k].isSpace())
                    ++k;
                if (k < text.size() && text[k] == QLatin1Char(')')) {
                    i = k;
                    continue;
                }
            }
        }
    }
    return out;
}

QString chatNumber(const QString& written, const QString& dial) {
    const Digits number = digitsOf(written);
    // With dial "44", "020 7" becomes "44207". A number with neither prefix nor leading 0 is
    // returned as typed.
    if (!number.international && number.digits.startsWith(QLatin1Char('0')))
        return dial + number.digits.mid(1);
    return number.digits;
}

}  // namespace phone
