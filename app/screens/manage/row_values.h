#pragma once
// Reading the management screens' records: rows of the local tables and server replies, as
// string-keyed JSON maps whose members may be missing, null or of another kind.

#include <QString>

#include <corvane/json.h>

#include <cmath>
#include <optional>

namespace manage {

using Json = nlohmann::ordered_json;

// The member as text: a text as it is, a number or flag as its JSON text; empty when missing
// or null.
inline QString textOf(const Json& record, const char* key) {
    if (!record.is_object())
        return {};
    auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Whether the member is there and not null.
inline bool has(const Json& record, const char* key) {
    if (!record.is_object())
        return false;
    auto it = record.find(key);
    return it != record.end() && !it->is_null();
}

// The member as a number; nothing when missing, null or not a finite number.
inline std::optional<double> numberOf(const Json& record, const char* key) {
    if (!record.is_object())
        return std::nullopt;
    auto it = record.find(key);
    if (it == record.end() || !it->is_number())
        return std::nullopt;
    const double d = it->get<double>();
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

// The member is the JSON value true.
inline bool isTrue(const Json& record, const char* key) {
    if (!record.is_object())
        return false;
    auto it = record.find(key);
    return it != record.end() && it->is_boolean() && it->get<bool>();
}

// A number as a person types it: no exponent, no trailing zeros ("12", "12.5", "0.25").
inline QString plainNumber(double value) {
    QString text = QString::number(value, 'f', 6);
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

// Rounded to a whole number (halves away from zero), without decimals.
inline QString wholeNumber(double value) {
    const double r = std::round(value);
    return plainNumber(r == 0 ? 0.0 : r);
}

// A figure the server may send as a number or as a text holding one; 0 otherwise.
inline double figureOf(const Json& record, const char* key) {
    if (!record.is_object())
        return 0.0;
    auto it = record.find(key);
    if (it == record.end())
        return 0.0;
    double d = 0.0;
    if (it->is_number()) {
        d = it->get<double>();
    } else if (it->is_string()) {
        bool ok = false;
        d = QString::fromStdString(it->get<std::string>()).trimmed().toDouble(&ok);
        if (!ok)
            d = 0.0;
    }
    return std::isfinite(d) ? d : 0.0;
}

// The member when it is a list; an empty list otherwise.
inline const Json& listOf(const Json& record, const char* key) {
    static const Json none = Json::array();
    if (!record.is_object())
        return none;
    auto it = record.find(key);
    return it != record.end() && it->is_array() ? *it : none;
}

}  // namespace manage
