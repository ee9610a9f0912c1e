#include "core/net/json_reader.h"

#include "core/net/json_dom.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace jsonread {

namespace {

// Each thread keeps one parser and its buffers for texts up to this size; a larger text gets
// a parser of its own, freed with it.
constexpr std::size_t kSharedParserBytes = std::size_t(512) << 10;

thread_local simdjson::dom::parser t_parser;
thread_local bool t_parserInUse = false;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the integer written by digits (no sign, no leading zeros beyond a lone 0) fits a
// 64-bit integer of its sign.
bool fits64(std::string_view digits, bool negative) {
    constexpr std::string_view kMaxUnsigned = "18446744073709551615";
    constexpr std::string_view kMinSigned = "9223372036854775808";
    const std::string_view limit = negative ? kMinSigned : kMaxUnsigned;
    if (digits.size() != limit.size())
        return digits.size() < limit.size();
    return digits <= limit;
}

// simdjson refuses integers beyond 64 bits, which nlohmann reads as doubles. An exponent
// ("e0") after each such integer makes simdjson read the same double. False when the text
// holds none.
bool markWideIntegers(const char* p, std::size_t n, std::string& out) {
    out.clear();
    out.reserve(n + 16);
    bool changed = false;
    std::size_t i = 0;
    while (i < n) {
        const char c = p[i];
        if (c == '"') {
            // Through the closing quote, escapes included (the parser checks them).
            std::size_t j = i + 1;
            while (j < n && p[j] != '"')
                j += p[j] == '\\' ? 2 : 1;
            j = j < n ? j + 1 : n;
            out.append(p + i, j - i);
            i = j;
            continue;
        }
        if (c != '-' && !isDigit(c)) {
            out.push_back(c);
            ++i;
            continue;
        }
        // One number: [-] digits [. digits] [e [+-] digits]; only a plain integer is marked.
        std::size_t j = i + (c == '-' ? 1 : 0);
        const std::size_t digits = j;
        while (j < n && isDigit(p[j]))
            ++j;
        const std::size_t digitsEnd = j;
        bool integer = true;
        if (j < n && p[j] == '.') {
            integer = false;
            ++j;
            while (j < n && isDigit(p[j]))
                ++j;
        }
        if (j < n && (p[j] == 'e' || p[j] == 'E')) {
            integer = false;
            ++j;
            if (j < n && (p[j] == '+' || p[j] == '-'))
                ++j;
            while (j < n && isDigit(p[j]))
                ++j;
        }
        out.append(p + i, j - i);
        if (integer && digitsEnd > digits &&
            !fits64(std::string_view(p + digits, digitsEnd - digits), c == '-')) {
            out += "e0";
            changed = true;
        }
        i = j == i ? i + 1 : j;
    }
    return changed;
}

Status statusOf(simdjson::error_code error) {
    if (error == simdjson::SUCCESS)
        return Status::Ok;
    if (error == simdjson::DEPTH_ERROR)
        return Status::OverLimit;
    return Status::NotJson;
}

// Below this many members a repeated name is found by looking through the members so far.
constexpr std::size_t kLinearMembers = 8;

Status buildValue(Element value, const Limits& limits, Json& out);

}  // namespace

Status buildMembers(simdjson::dom::object object, const Limits& limits, Json& out,
                    std::size_t nulled) {
    if (object.size() > limits.members)
        return Status::OverLimit;
    out = Json::object();
    // Members go straight to the end of the ordered map; a repeated name overwrites the first
    // one's value in place, as nlohmann's parser does.
    Json::object_t& members = out.get_ref<Json::object_t&>();
    members.reserve(object.size());
    std::unordered_map<std::string_view, std::size_t> index;
    const bool hashed = object.size() > kLinearMembers;
    if (hashed)
        index.reserve(object.size());
    std::size_t position = 0;
    for (const simdjson::dom::key_value_pair field : object) {
        Json* slot = nullptr;
        if (hashed) {
            const auto [it, added] = index.emplace(field.key, members.size());
            if (!added)
                slot = &members.begin()[std::ptrdiff_t(it->second)].second;
        } else {
            for (auto& member : members)
                if (member.first == field.key) {
                    slot = &member.second;
                    break;
                }
        }
        if (slot == nullptr) {
            members.emplace_back(std::string(field.key), Json());
            slot = &members.back().second;
        }
        if (position++ == nulled) {
            *slot = Json();
        } else if (const Status s = buildValue(field.value, limits, *slot); s != Status::Ok) {
            return s;
        }
    }
    return Status::Ok;
}

namespace {

// The parser holds at most the document's depth, so this recursion is bounded by it.
Status buildValue(Element value, const Limits& limits, Json& out) {
    switch (value.type()) {
        case simdjson::dom::element_type::ARRAY: {
            const simdjson::dom::array array = value.get_array().value_unsafe();
            if (array.size() > limits.elements)
                return Status::OverLimit;
            out = Json::array();
            Json::array_t& items = out.get_ref<Json::array_t&>();
            items.reserve(array.size());
            for (Element item : array) {
                items.emplace_back();
                if (const Status s = buildValue(item, limits, items.back()); s != Status::Ok)
                    return s;
            }
            return Status::Ok;
        }
        case simdjson::dom::element_type::OBJECT:
            return buildMembers(value.get_object().value_unsafe(), limits, out, kNoMember);
        case simdjson::dom::element_type::INT64: {
            // nlohmann keeps an integer that is not negative as unsigned.
            const std::int64_t i = value.get_int64().value_unsafe();
            if (i >= 0)
                out = Json(static_cast<std::uint64_t>(i));
            else
                out = Json(i);
            return Status::Ok;
        }
        case simdjson::dom::element_type::UINT64:
            out = Json(value.get_uint64().value_unsafe());
            return Status::Ok;
        case simdjson::dom::element_type::DOUBLE:
            out = Json(value.get_double().value_unsafe());
            return Status::Ok;
        case simdjson::dom::element_type::STRING:
            out = Json(std::string(value.get_string().value_unsafe()));
            return Status::Ok;
        case simdjson::dom::element_type::BOOL:
            out = Json(value.get_bool().value_unsafe());
            return Status::Ok;
        case simdjson::dom::element_type::NULL_VALUE:
            out = Json();
            return Status::Ok;
    }
    return Status::NotJson;
}

}  // namespace

Document::Document() = default;

Document::~Document() {
    if (m_borrowed)
        t_parserInUse = false;
}

Status Document::parse(const char* data, std::size_t size, std::size_t depth) {
    // nlohmann skips a byte-order mark and takes a NUL byte for the end of the input (inside
    // a string the cut leaves it unterminated, which is refused as nlohmann refuses it).
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        size -= 3;
    }
    if (const void* nul = std::memchr(data, '\0', size))
        size = std::size_t(static_cast<const char*>(nul) - data);

    if (m_parser == nullptr) {
        if (!t_parserInUse && size <= kSharedParserBytes) {
            t_parserInUse = true;
            m_borrowed = true;
            m_parser = &t_parser;
        } else {
            m_own = std::make_unique<simdjson::dom::parser>();
            m_parser = m_own.get();
        }
    }
    // simdjson counts the document itself as one level.
    depth += 1;
    if (m_parser->max_depth() != depth || m_parser->capacity() < size) {
        const std::size_t capacity = std::max(size, m_parser->capacity());
        if (m_parser->allocate(capacity == 0 ? 1 : capacity, depth) != simdjson::SUCCESS)
            return Status::NotJson;
    }

    simdjson::error_code error = m_parser->parse(data, size, true).get(m_root);
    if (error == simdjson::NUMBER_ERROR && markWideIntegers(data, size, m_rewritten)) {
        if (m_parser->capacity() < m_rewritten.size() &&
            m_parser->allocate(m_rewritten.size(), depth) != simdjson::SUCCESS)
            return Status::NotJson;
        error = m_parser->parse(m_rewritten.data(), m_rewritten.size(), true).get(m_root);
    }
    return statusOf(error);
}

Status build(Element value, const Limits& limits, Json& out) {
    return buildValue(value, limits, out);
}

Json build(Element value) {
    Json out;
    buildValue(value, kStoredLimits, out);
    return out;
}

bool within(Element value, const Limits& limits) {
    if (value.is_array()) {
        const simdjson::dom::array array = value.get_array().value_unsafe();
        if (array.size() > limits.elements)
            return false;
        for (Element item : array)
            if (!within(item, limits))
                return false;
    } else if (value.is_object()) {
        const simdjson::dom::object object = value.get_object().value_unsafe();
        if (object.size() > limits.members)
            return false;
        for (const simdjson::dom::key_value_pair field : object)
            if (!within(field.value, limits))
                return false;
    }
    return true;
}

Result read(const char* data, std::size_t size, const Limits& limits) {
    Result result;
    Document document;
    result.status = document.parse(data, size, limits.depth);
    if (result.status != Status::Ok)
        return result;
    result.status = build(document.root(), limits, result.value);
    if (result.status != Status::Ok)
        result.value = Json();
    return result;
}

}  // namespace jsonread
