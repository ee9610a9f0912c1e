#pragma once
// The till's open sales and view settings as plain data: which sales are open, which one is
// active, how a new sale is numbered and reused, what closing and paying one leaves, and the
// records they are kept in across restarts (open_tickets and till_view in the key-value
// table). No widget and no database is touched here.

#include "core/cart.h"

#include <QList>
#include <QString>

#include <corvane/json.h>

#include <memory>
#include <optional>

namespace till {

using Json = nlohmann::ordered_json;

inline constexpr const char* kOpenTicketsKey = "open_tickets";
inline constexpr const char* kTillViewKey = "till_view";

class OpenSales {
public:
    using TicketPtr = std::shared_ptr<Ticket>;

    // One empty sale numbered 1, active.
    OpenSales();

    // Never empty.
    const QList<TicketPtr>& tickets() const { return m_tickets; }
    int count() const { return int(m_tickets.size()); }
    int activeIndex() const { return m_active; }
    // Clamped into the open sales.
    void setActive(int index);
    Ticket& active() { return *m_tickets.at(m_active); }
    const Ticket& active() const { return *m_tickets.at(m_active); }
    const TicketPtr& activePtr() const { return m_tickets.at(m_active); }
    Ticket& at(int index) { return *m_tickets.at(index); }
    bool contains(const TicketPtr& ticket) const { return m_tickets.contains(ticket); }

    // The highest sale number plus one.
    int nextNo() const;
    // Makes the first unused sale (no lines, no customer, no table) active, or opens a new
    // one numbered nextNo(). Answers the index made active.
    int newSale();
    // Removes the sale at index. The active sale stays the active one when it is still open
    // (a sale closed before it moves it down by one); when the active sale itself closes, the
    // one at its place becomes active, or the last when it was the last. Closing the only
    // sale leaves a new empty sale numbered 1.
    void close(int index);
    // Drops a paid sale (the same object) when it is still open; one empty sale is left when
    // none remains.
    void removePaid(const TicketPtr& ticket);
    // Replaces every sale by the given ones (not empty).
    void replace(QList<TicketPtr> tickets, int active);

    // The quantity of the product on the lines of every open sale.
    double held(const QString& xid) const;
    // Whether any line of any open sale holds the serial (compared as given).
    bool serialInUse(const QString& serial) const;

    // The open tickets record: {active, tickets}.
    Json toRecord() const;
    // Reads a stored record; nothing when it is damaged or holds no sale.
    static std::optional<OpenSales> fromRecordText(const QString& text);

private:
    QList<TicketPtr> m_tickets;
    int m_active = 0;
};

// The view settings kept under till_view.
struct TillView {
    bool asList = false;
    QString sort = QStringLiteral("name");
    bool showDay = true;

    Json toJson() const;
    // From a stored map (an empty map gives nothing: the start values stay).
    static std::optional<TillView> fromJson(const Json& map);
};

}  // namespace till
