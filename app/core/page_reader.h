#pragma once
// Reads one page of a paged download while it parses. A catalogue page holds hundreds of
// products; built as one document it costs far more (every member copied as the objects grow)
// than the rows it yields. The reader hands each element of the page's list to a callback
// as soon as that element is complete and keeps only the rest of the reply.

#include <corvane/json.h>

#include <functional>
#include <string>
#include <vector>

class PageReader {
public:
    using Json = nlohmann::ordered_json;
    using OnItem = std::function<void(const Json&)>;

    // list: the member of the reply's data object whose array elements go to onItem.
    PageReader(std::string list, OnItem onItem);

    // Parses a whole reply. False when it is not JSON; elements handed over before the fault
    // belong to a broken page then. What onItem throws leaves the parse as it is.
    bool read(const char* begin, const char* end);

    // The reply as parsed; the streamed list's member is null in it.
    const Json& envelope() const { return m_root; }
    Json takeEnvelope() { return std::move(m_root); }
    // True when the list was found in the data object and its elements were handed over.
    bool streamed() const { return m_streamed; }

    // The scanner's events (nlohmann's SAX interface, without its binary values, which JSON
    // text never holds).
    bool null();
    bool boolean(bool value);
    bool number_integer(Json::number_integer_t value);
    bool number_unsigned(Json::number_unsigned_t value);
    bool number_float(Json::number_float_t value, const Json::string_t& text);
    bool string(Json::string_t& value);
    bool start_object(std::size_t size);
    bool key(Json::string_t& name);
    bool end_object();
    bool start_array(std::size_t size);
    bool end_array();
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error);

private:
    // Where a new value goes: the root, an array's end, the member just named, or (for an
    // element of the streamed list) the reused element.
    Json* place(Json&& value);
    bool scalar(Json&& value);
    bool inList() const { return !m_stack.empty() && m_stack.back() == nullptr; }
    // Shortens the reused element to its first count members.
    void dropMembersFrom(std::size_t count);

    std::string m_list;
    OnItem m_onItem;
    Json m_root;
    Json m_item;
    std::size_t m_itemMembers = 0;  // members of the element being read so far
    // The open containers, innermost last; nullptr stands for the streamed list.
    std::vector<Json*> m_stack;
    Json* m_member = nullptr;
    const Json* m_data = nullptr;
    bool m_dataNamed = false;  // the member just named is the root's data
    bool m_listNamed = false;  // the member just named is the list in the data object
    bool m_streamed = false;
};
