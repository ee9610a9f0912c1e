#pragma once
// Reading members of a receipt record, shared by the thermal receipt and the receipt files.

#include <corvane/json.h>

#include <QString>

#include <stdexcept>
#include <string>

namespace receipt_fields {

using Json = corvane::Json;

// The text form of a value; absent and null are empty.
inline QString textOf(const Json& v) {
    if (v.is_null())
        return QString();
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

inline QString textAt(const Json& map, const char* key) {
    if (!map.is_object() || !map.contains(key))
        return QString();
    return textOf(map[key]);
}

// A money member; absent or null is 0 unless required. Anything else but a number is refused,
// so a receipt never prints an amount it did not get.
inline double amountAt(const Json& map, const char* key, bool required) {
    if (!map.is_object())
        throw std::runtime_error("the receipt is not a map");
    if (!map.contains(key) || map[key].is_null()) {
        if (required)
            throw std::runtime_error(std::string("the receipt has no ") + key);
        return 0;
    }
    if (!map[key].is_number())
        throw std::runtime_error(std::string("the receipt's ") + key + " is not a number");
    return map[key].get<double>();
}

inline const Json& listAt(const Json& map, const char* key) {
    if (!map.contains(key) || !map[key].is_array())
        throw std::runtime_error(std::string("the receipt's ") + key + " is not a list");
    return map[key];
}

}  // namespace receipt_fields
