#pragma once
// Phone numbers as people write them, read the way a dialler reads them: for chat links,
// which need the number in its international form.

#include <QString>

namespace phone {

// The digits of a number as written. A "+" or "00" at its start begins the country code (the
// number is international); a "(0)" after it is the trunk 0, dialled only from inside the
// country, and is dropped. Everything else that is not a digit is left out.
struct Digits {
    QString digits;
    bool international = false;
};
Digits digitsOf(const QString& written);

// The number of a WhatsApp chat link: an international number as its digits; any other with a
// leading 0 replaced by the account's dialling code.
QString chatNumber(const QString& written, const QString& dial);

}  // namespace phone
