#pragma once
// Reads JSON text (server replies, stored data) into a Json document in time linear in its
// size, within limits on what the text may be. It accepts and refuses what nlohmann's parser
// does (RFC 8259, UTF-8 checked, a leading byte-order mark skipped, a NUL byte taken for the
// end of the input) and yields the same values, but never looks a member up one by one
// (ordered_json's own parser does, so an object of n members costs n squared) and refuses
// nesting deeper than a limit before any recursive code (dump, parse, destruction) meets it.

#include <corvane/json.h>

#include <cstddef>
#include <limits>

namespace jsonread {

using Json = nlohmann::ordered_json;

// What a server reply may be. The largest real replies are catalogue pages: 500 products of
// about twenty members each, some 240 kB, and a first page's id list of every product of the
// branch. The limits leave a wide margin over them.
inline constexpr std::size_t kMaxReplyBytes = std::size_t(64) << 20;  // 64 MiB
inline constexpr std::size_t kMaxDepth = 256;                         // nested arrays and objects
inline constexpr std::size_t kMaxMembers = 10'000;                    // members of one object
inline constexpr std::size_t kMaxElements = 1'000'000;                // elements of one list

struct Limits {
    std::size_t depth = kMaxDepth;
    std::size_t members = kMaxMembers;
    std::size_t elements = kMaxElements;
};
// Data this program stored itself came through the reply limits; only the nesting limit
// guards its reading (an older version stored replies without any).
inline constexpr Limits kStoredLimits{kMaxDepth, std::numeric_limits<std::size_t>::max(),
                                      std::numeric_limits<std::size_t>::max()};

enum class Status {
    Ok,
    NotJson,    // not JSON text at all
    OverLimit,  // JSON, but nested deeper or wider than the limits allow
};

struct Result {
    Status status = Status::NotJson;
    Json value;  // null unless Ok
};

// Parses [data, data + size). Safe on any thread.
Result read(const char* data, std::size_t size, const Limits& limits = {});

}  // namespace jsonread
