#pragma once
// Reading one member of a JSON map, the ways the program needs it. A value that is no map has
// no members.

#include <QString>

#include <corvane/json.h>

#include <optional>
#include <string>

namespace json_members {

using Json = corvane::Json;

// The member, or nullptr when absent; a member that is null is returned as it is.
inline const Json* member(const Json& map, const char* key) {
    if (!map.is_object())
        return nullptr;
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// The member, or nullptr when absent or null.
inline const Json* memberOf(const Json& map, const char* key) {
    const Json* v = member(map, key);
    return v && !v->is_null() ? v : nullptr;
}

// The member, or a null value when absent.
inline const Json& memberOrNull(const Json& map, const char* key) {
    static const Json none;
    const Json* v = member(map, key);
    return v ? *v : none;
}

// The member's text, or nothing when it is absent or not a text.
inline std::optional<QString> textMember(const Json& map, const char* key) {
    const Json* v = member(map, key);
    if (v == nullptr || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

}  // namespace json_members
