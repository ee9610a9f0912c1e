#include "core/page_reader.h"

#include "core/json_scan.h"

#include <utility>

PageReader::PageReader(std::string list, OnItem onItem)
    : m_list(std::move(list)), m_onItem(std::move(onItem)) {}

bool PageReader::read(const char* begin, const char* end) {
    m_root = Json();
    m_item = Json();
    m_itemMembers = 0;
    m_stack.clear();
    m_member = nullptr;
    m_data = nullptr;
    m_dataNamed = false;
    m_listNamed = false;
    m_streamed = false;
    return jsonscan::scan(begin, end, *this);
}

PageReader::Json* PageReader::place(Json&& value) {
    if (m_stack.empty()) {
        m_root = std::move(value);
        return &m_root;
    }
    Json* top = m_stack.back();
    if (top == nullptr) {
        m_item = std::move(value);
        return &m_item;
    }
    if (top->is_array()) {
        Json::array_t& array = top->get_ref<Json::array_t&>();
        array.push_back(std::move(value));
        return &array.back();
    }
    *m_member = std::move(value);
    return m_member;
}

bool PageReader::scalar(Json&& value) {
    if (inList())
        m_onItem(value);
    else
        place(std::move(value));
    return true;
}

bool PageReader::null() {
    return scalar(Json());
}
bool PageReader::boolean(bool value) {
    return scalar(Json(value));
}
bool PageReader::number_integer(Json::number_integer_t value) {
    return scalar(Json(value));
}
bool PageReader::number_unsigned(Json::number_unsigned_t value) {
    return scalar(Json(value));
}
bool PageReader::number_float(Json::number_float_t value, const Json::string_t&) {
    return scalar(Json(value));
}
bool PageReader::string(Json::string_t& value) {
    // Text into a member that already holds text (the same member of the element before)
    // reuses its storage, and the parser keeps its own buffer.
    if (!inList() && !m_stack.empty() && m_stack.back()->is_object() && m_member->is_string()) {
        m_member->get_ref<Json::string_t&>() = value;
        return true;
    }
    return scalar(Json(value));
}

bool PageReader::start_object(std::size_t) {
    Json* object = nullptr;
    if (inList() && m_item.is_object()) {
        // The element before is kept and overwritten member by member: elements of one list
        // name their members in the same order, so a member's key and storage are reused and
        // the object never grows (copying its members) again.
        m_itemMembers = 0;
        object = &m_item;
    } else if (inList()) {
        m_itemMembers = 0;
        object = place(Json(Json::value_t::object));
    } else {
        object = place(Json(Json::value_t::object));
    }
    if (m_dataNamed && m_stack.size() == 1)
        m_data = object;
    m_dataNamed = false;
    m_listNamed = false;
    m_stack.push_back(object);
    return true;
}

bool PageReader::key(Json::string_t& name) {
    Json* top = m_stack.back();
    m_dataNamed = m_stack.size() == 1 && name == "data";
    m_listNamed = top == m_data && name == m_list;
    Json::object_t& members = top->get_ref<Json::object_t&>();
    if (top == &m_item && m_stack.size() >= 2 && m_stack[m_stack.size() - 2] == nullptr) {
        if (m_itemMembers < members.size() && members.begin()[m_itemMembers].first == name) {
            m_member = &members.begin()[m_itemMembers].second;
            ++m_itemMembers;
            return true;
        }
        // Another order: what the element before left beyond this point is dropped and the
        // member is looked up (a repeated name overwrites, as in a parsed document).
        dropMembersFrom(m_itemMembers);
        m_member = &members[name];
        m_itemMembers = members.size();
        return true;
    }
    m_member = &members[name];
    return true;
}

void PageReader::dropMembersFrom(std::size_t count) {
    Json::object_t& members = m_item.get_ref<Json::object_t&>();
    while (members.size() > count)
        members.pop_back();
}

bool PageReader::end_object() {
    Json* closed = m_stack.back();
    m_stack.pop_back();
    // Once the data object is closed its address may be reused by a later container.
    if (closed == m_data)
        m_data = nullptr;
    if (inList()) {
        dropMembersFrom(m_itemMembers);
        m_onItem(*closed);
    }
    return true;
}

bool PageReader::start_array(std::size_t) {
    const bool list = m_listNamed && !m_stack.empty() && m_stack.back() == m_data;
    m_dataNamed = false;
    m_listNamed = false;
    if (list) {
        m_streamed = true;
        m_stack.push_back(nullptr);
        return true;
    }
    Json* array = nullptr;
    if (inList()) {
        m_item = Json(Json::value_t::array);
        array = &m_item;
    } else {
        array = place(Json(Json::value_t::array));
    }
    m_stack.push_back(array);
    return true;
}

bool PageReader::end_array() {
    Json* closed = m_stack.back();
    m_stack.pop_back();
    if (closed != nullptr && inList())
        m_onItem(*closed);
    return true;
}

bool PageReader::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
}
