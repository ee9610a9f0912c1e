/*
 * Parses a reply once, builds the envelope from everything but the page's list, then passes the
 * list's elements to the callback straight from the parse. Members are located by position, and
 * that same number tells buildMembers which value to leave null. The envelope is built first, so
 * one that breaks the width limits fails the read before any element is handed over.
 */
#include "core/net/page_reader.h"

#include <string_view>
#include <utility>

namespace {

using jsonread::Element;
using jsonread::Status;

// The position (from 0) of the last member of that name, whose value a parsed document holds
// (a repeated name overwrites); kNoMember when there is none.
std::size_t lastMember(simdjson::dom::object object, std::string_view name) {
    // Repeated names count as positions here and in buildMembers, so the two agree: in
    // {"a":1,"data":2,"data":{}} the name "data" gives 2.
    std::size_t found = jsonread::kNoMember;
    std::size_t position = 0;
    for (const simdjson::dom::key_value_pair field : object) {
        if (field.key == name)
            found = position;
        ++position;
    }
    return found;
}

Element memberAt(simdjson::dom::object object, std::size_t position) {
    for (const simdjson::dom::key_value_pair field : object)
        if (position-- == 0)
            return field.value;
    return Element();
}

}  // namespace

PageReader::PageReader(std::string list, OnItem onItem, jsonread::Limits limits)
    : m_list(std::move(list)), m_onItem(std::move(onItem)), m_limits(limits) {}

Status PageReader::read(const char* begin, const char* end) {
    m_root = Json();
    m_streamed = false;
    // The elements point into this document, so it must outlive the callback loop.
    jsonread::Document document;
    const Status parsed = document.parse(begin, std::size_t(end - begin), m_limits.depth);
    if (parsed != Status::Ok)
        return parsed;
    const Element root = document.root();
    if (!root.is_object())
        return jsonread::build(root, m_limits, m_root);

    // The page: the reply's data object, or the reply itself.
    const simdjson::dom::object reply = root.get_object().value_unsafe();
    const std::size_t dataAt = lastMember(reply, "data");
    const Element data = dataAt == jsonread::kNoMember ? Element() : memberAt(reply, dataAt);
    const bool inData = dataAt != jsonread::kNoMember && data.is_object();
    const simdjson::dom::object page = inData ? data.get_object().value_unsafe() : reply;
    std::size_t listAt = lastMember(page, m_list);
    const Element list = listAt == jsonread::kNoMember ? Element() : memberAt(page, listAt);
    // A member of that name that is not an array is built like the others: kNoMember matches no
    // position, so nothing is nulled.
    if (listAt != jsonread::kNoMember && !list.is_array())
        listAt = jsonread::kNoMember;

    // Everything but the list, which may hold any number of elements and is left null.
    Status status = Status::Ok;
    if (inData) {
        status = jsonread::buildMembers(reply, m_limits, m_root, dataAt);
        Json pageJson;
        if (status == Status::Ok)
            status = jsonread::buildMembers(page, m_limits, pageJson, listAt);
        // The slot for "data" already exists as null, so the page takes its place without changing
        // the member order.
        if (status == Status::Ok)
            m_root["data"] = std::move(pageJson);
    } else {
        status = jsonread::buildMembers(reply, m_limits, m_root, listAt);
    }
    if (status != Status::Ok || listAt == jsonread::kNoMember)
        return status;

    // Set before the loop, so it stays true when an element over the limits stops the read
    // partway.
    m_streamed = true;
    const simdjson::dom::array items = list.get_array().value_unsafe();
    for (const Element item : items) {
        if (!jsonread::within(item, m_limits))
            return Status::OverLimit;
        m_onItem(item);
    }
    return Status::Ok;
}
