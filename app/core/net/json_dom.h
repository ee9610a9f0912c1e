#pragma once
// The parsed form behind jsonread and the page reader: simdjson's document, read in place.
// Only the readers include this; everything else sees Json documents.

#include "core/net/json_reader.h"

#include <simdjson.h>

#include <memory>
#include <string>

namespace jsonread {

using Element = simdjson::dom::element;

// One parsed text. The elements it hands out live as long as the document.
class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Parses [data, data + size) with at most depth levels of nesting: Ok, NotJson, or
    // OverLimit when the text nests deeper.
    Status parse(const char* data, std::size_t size, std::size_t depth = kMaxDepth);
    // The value parsed last (after Ok).
    Element root() const { return m_root; }

private:
    simdjson::dom::parser* m_parser = nullptr;
    std::unique_ptr<simdjson::dom::parser> m_own;  // when the thread's shared one is in use
    bool m_borrowed = false;
    std::string m_rewritten;  // the text with its oversized integers marked as floats
    Element m_root;
};

// The value as a Json document; OverLimit when an object or list in it is wider than the
// limits allow (out is then unspecified).
Status build(Element value, const Limits& limits, Json& out);
Json build(Element value);  // without width limits (the document's depth still holds)
// An object's members as a Json object, the value of member number nulled (counting from 0)
// left null.
inline constexpr std::size_t kNoMember = std::size_t(-1);
Status buildMembers(simdjson::dom::object object, const Limits& limits, Json& out,
                    std::size_t nulled);
// Whether every object and list in the value is within the width limits.
bool within(Element value, const Limits& limits);

}  // namespace jsonread
