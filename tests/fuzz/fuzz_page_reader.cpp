// The page reader and the JSON reader under it against nlohmann's parser, on any input: the
// same inputs accepted and refused, the same values of the same kinds, whether read whole or
// as a page whose list is streamed. Nesting beyond the limit is refused as over it (nlohmann
// has no such limit); the width limits only ever refuse, never change a value.
#include "core/net/json_reader.h"
#include "core/net/page_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using jsonread::Status;

[[noreturn]] void disagree(const char* what) {
    std::fprintf(stderr, "The reader disagrees with nlohmann's parser: %s\n", what);
    std::abort();
}

// The nesting depth of a parsed value, without recursion (nlohmann accepts any depth).
std::size_t depthOf(const Json& root) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> open{{&root, 0}};
    while (!open.empty()) {
        const auto [value, depth] = open.back();
        open.pop_back();
        if (!value->is_structured())
            continue;
        deepest = std::max(deepest, depth + 1);
        for (const Json& child : *value)
            open.emplace_back(&child, depth + 1);
    }
    return deepest;
}

std::string text(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Integers are one kind: nlohmann reads -0 as a signed integer, the reader as unsigned.
bool sameKinds(const Json& a, const Json& b) {
    const bool integers = a.is_number_integer() && b.is_number_integer();
    if ((!integers && a.type() != b.type()) || a.size() != b.size())
        return false;
    if (a.is_object()) {
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !sameKinds(*i, *j))
                return false;
    } else if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameKinds(a[i], b[i]))
                return false;
    }
    return true;
}

// What the reader yields must be what nlohmann yields.
void compare(Status status, const Json& value, const Json& expected, bool deep, const char* how) {
    if (deep) {
        if (status != Status::OverLimit)
            disagree(how);
        return;
    }
    // Deeper than the limit but not JSON either: refused both ways.
    if (status == Status::OverLimit && expected.is_discarded())
        return;
    if ((status == Status::Ok) == expected.is_discarded())
        disagree(how);
    if (status == Status::Ok && (text(value) != text(expected) || !sameKinds(value, expected)))
        disagree(how);
}

// The reply as the page reader saw it, its streamed list put back in place.
Status readPage(const char* begin, std::size_t size, const std::string& list, Json& out) {
    Json items = Json::array();
    PageReader reader(
        list, [&items](PageReader::Element item) { items.push_back(jsonread::build(item)); },
        jsonread::kStoredLimits);
    const Status status = reader.read(begin, begin + size);
    if (status != Status::Ok)
        return status;
    out = reader.takeEnvelope();
    if (reader.streamed()) {
        const bool inData = out.contains("data") && out["data"].is_object();
        (inData ? out["data"] : out)[list] = std::move(items);
    }
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    const Json expected = Json::parse(begin, begin + size, nullptr, false);
    const bool deep = !expected.is_discarded() && depthOf(expected) > jsonread::kMaxDepth;

    const jsonread::Result whole = jsonread::read(begin, size, jsonread::kStoredLimits);
    compare(whole.status, whole.value, expected, deep, "read whole");

    for (const char* list : {"products", "a"}) {
        Json page;
        const Status status = readPage(begin, size, list, page);
        compare(status, page, expected, deep, list);
    }

    // Within the reply limits the value is the same, or the reply is refused as over them.
    const jsonread::Result limited = jsonread::read(begin, size);
    if (limited.status == Status::NotJson && whole.status != Status::NotJson)
        disagree("limits changed a reading");
    if (limited.status == Status::Ok &&
        (whole.status != Status::Ok || limited.value != whole.value))
        disagree("limits changed a value");
    return 0;
}
