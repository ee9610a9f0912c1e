/*
 * Keeps the open sales as a list of shared tickets plus the index of the active one. Whatever
 * removes or swaps tickets must leave at least one in the list and then bring the index back into
 * range, since the accessors dereference the active ticket unchecked. The list and index go out as
 * one JSON record, which is read back whole or not at all. The view settings are read more
 * leniently, field by field.
 */
#include "core/store/open_sales.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace till {
namespace {

OpenSales::TicketPtr emptySale(int no) {
    return std::make_shared<Ticket>(no);
}

// A sale with a customer or table but no lines still counts as used, so newSale() does not take it
// over.
bool unused(const Ticket& t) {
    return t.lines().isEmpty() && !t.customer() && !t.table();
}

}  // namespace

OpenSales::OpenSales() {
    m_tickets.append(emptySale(1));
}

void OpenSales::setActive(int index) {
    // Needs at least one ticket: with none the upper bound would be -1, below the lower one, which
    // std::clamp does not allow.
    m_active = std::clamp(index, 0, count() - 1);
}

// Gaps are not filled: with sales 1 and 3 open the next is 4, but once 3 is closed it is 2.
int OpenSales::nextNo() const {
    int highest = 0;
    for (const TicketPtr& t : m_tickets)
        highest = std::max(highest, t->no());
    return highest + 1;
}

int OpenSales::newSale() {
    for (int i = 0; i < count(); ++i) {
        if (unused(*m_tickets.at(i))) {
            m_active = i;
            return i;
        }
    }
    m_tickets.append(emptySale(nextNo()));
    m_active = count() - 1;
    return m_active;
}

void OpenSales::close(int index) {
    if (index < 0 || index >= count())
        return;
    m_tickets.removeAt(index);
    if (m_tickets.isEmpty()) {
        m_tickets.append(emptySale(1));
        m_active = 0;
        return;
    }
    // With index 2 active, closing 0 makes it 1, the same sale. Closing 2 itself, the last of
    // three, leaves 2, which setActive() clamps to 1.
    if (index < m_active)
        --m_active;
    setActive(m_active);
}

void OpenSales::removePaid(const TicketPtr& ticket) {
    const qsizetype index = m_tickets.indexOf(ticket);
    if (index < 0)
        return;
    // The argument may be a reference into this list, as activePtr() gives, so it is not read
    // after this.
    m_tickets.removeAt(index);
    if (m_tickets.isEmpty())
        m_tickets.append(emptySale(nextNo()));
    if (index < m_active)
        --m_active;
    setActive(m_active);
}

void OpenSales::replace(QList<TicketPtr> tickets, int active) {
    if (tickets.isEmpty())
        return;
    m_tickets = std::move(tickets);
    setActive(active);
}

double OpenSales::held(const QString& xid) const {
    double sum = 0;
    // A product without an xid compares as null, which equals no string, so it is never counted.
    for (const TicketPtr& t : m_tickets)
        for (const CartLine& line : t->lines())
            if (line.product().value("xid", Json()) == Json(xid.toStdString()))
                sum += line.qty();
    return sum;
}

bool OpenSales::serialInUse(const QString& serial) const {
    for (const TicketPtr& t : m_tickets)
        for (const CartLine& line : t->lines())
            if (line.serials().contains(serial))
                return true;
    return false;
}

Json OpenSales::toRecord() const {
    Json record = Json::object();
    record["active"] = m_active;
    Json list = Json::array();
    for (const TicketPtr& t : m_tickets)
        list.push_back(t->toJson());
    record["tickets"] = std::move(list);
    return record;
}

std::optional<OpenSales> OpenSales::fromRecordText(const QString& text) {
    try {
        const Json record = Json::parse(text.toStdString());
        if (!record.is_object())
            return std::nullopt;
        const auto list = record.find("tickets");
        if (list == record.end() || !list->is_array())
            return std::nullopt;
        QList<TicketPtr> tickets;
        for (const Json& t : *list)
            tickets.append(std::make_shared<Ticket>(Ticket::fromJson(t)));
        if (tickets.isEmpty())
            return std::nullopt;
        int active = 0;
        const auto a = record.find("active");
        if (a != record.end() && !a->is_null()) {
            if (!a->is_number())
                return std::nullopt;
            const double v = a->get<double>();
            if (!std::isfinite(v))
                return std::nullopt;
            // Clamped while still a double, because converting one outside int's range is
            // undefined. With three tickets, 1e300 becomes 3 here and replace() brings it to 2.
            active = int(std::clamp(std::trunc(v), -1.0, double(tickets.size())));
        }
        OpenSales sales;
        sales.replace(std::move(tickets), active);
        return sales;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Json TillView::toJson() const {
    Json map = Json::object();
    map["list"] = asList;
    map["sort"] = sort.toStdString();
    map["day"] = showDay;
    return map;
}

std::optional<TillView> TillView::fromJson(const Json& map) {
    if (!map.is_object() || map.empty())
        return std::nullopt;
    TillView view;
    const auto list = map.find("list");
    view.asList = list != map.end() && *list == Json(true);
    const auto sort = map.find("sort");
    if (sort != map.end() && sort->is_string())
        view.sort = QString::fromStdString(sort->get<std::string>());
    const auto day = map.find("day");
    // Only a stored false hides the day; a missing or mistyped value keeps it shown.
    view.showDay = !(day != map.end() && *day == Json(false));
    return view;
}

}  // namespace till
