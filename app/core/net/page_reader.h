#pragma once
// Reads one page of a paged download. A catalogue page holds hundreds of products; built as
// one document it would cost far more (every member copied as the objects grow) than the rows
// it yields. The reader parses the reply once, builds a document of everything but the page's
// list, and hands each element of the list to a callback in place, in order, for the caller
// to read its values straight from the parse.
//
// The page is the reply's data object, or the whole reply when it has none (as
// Api::resultOf says); the list is the page's member of the given name when it is an array.

#include "core/net/json_dom.h"

#include <functional>
#include <string>

// One element of the streamed list, read in place (valid while its page is being read).
struct PageItem {
    jsonread::Element value;
};

class PageReader {
public:
    using Json = nlohmann::ordered_json;
    using Element = jsonread::Element;
    using OnItem = std::function<void(Element)>;

    // list: the page member whose array elements go to onItem.
    PageReader(std::string list, OnItem onItem, jsonread::Limits limits = {});

    // Parses a whole reply. Not Ok when it is not JSON or breaks the limits (the list itself
    // may hold any number of elements; each of them is held to the limits). Elements handed
    // over before a fault belong to a broken page then. What onItem throws ends the read.
    jsonread::Status read(const char* begin, const char* end);

    // The reply as parsed; the streamed list's member is null in it.
    const Json& envelope() const { return m_root; }
    Json takeEnvelope() { return std::move(m_root); }
    // True when the page's list was found and its elements were handed over.
    bool streamed() const { return m_streamed; }

private:
    std::string m_list;
    OnItem m_onItem;
    jsonread::Limits m_limits;
    Json m_root;
    bool m_streamed = false;
};
