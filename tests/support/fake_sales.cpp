/*
 * Plays the booking side of the sales endpoint. A request passes from the server's responder into
 * answer(), which looks up each sale's offline id in the invoices map and either books it or
 * repeats the number it got before. Copies of a book share one State, and its mutex guards the
 * map, the bookings, the listener and the resent count together.
 */
#include "support/fake_sales.h"

#include <map>
#include <utility>

namespace support {

struct SalesBook::State {
    mutable std::mutex mutex;
    std::map<std::string, std::string> invoices;  // offline_uid -> invoice number
    std::vector<Booking> bookings;
    std::function<void(const Booking&)> listener;
    int resent = 0;
};

SalesBook::SalesBook() : m_state(std::make_shared<State>()) {}

void SalesBook::serve(FakeServer& server, int delayMs) {
    // The responder keeps this copy, so the state outlives the book the test made.
    SalesBook book = *this;  // shares the state
    server.on(apiPath("pos-sync/sales"), [book, delayMs](const HttpRequest& request) mutable {
        return book.answer(request).after(delayMs);
    });
}

HttpReply SalesBook::answer(const HttpRequest& request) {
    const Json body = request.json();
    if (!body.is_object() || !body.contains("sales") || !body["sales"].is_array())
        return HttpReply::error(422, "The sales list is missing.");
    Json results = Json::array();
    // Held for the whole batch, so two requests cannot book the same id twice. The listener runs
    // under it too, and the mutex is not recursive: a listener that calls uids() or bookings()
    // would deadlock.
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const Json& sale : body["sales"]) {
        const Json* uid =
            sale.is_object() && sale.contains("offline_uid") ? &sale["offline_uid"] : nullptr;
        // A bad entry fails alone with its own result; the rest of the batch is still booked.
        if (uid == nullptr || !uid->is_string() || uid->get<std::string>().empty()) {
            results.push_back({{"ok", false}, {"error", "The sale has no offline id."}});
            continue;
        }
        const std::string id = uid->get<std::string>();
        auto it = m_state->invoices.find(id);
        if (it == m_state->invoices.end()) {
            // The number is built from the size before the insert: with two ids in the map, the
            // next sale gets INV-3.
            it =
                m_state->invoices.emplace(id, "INV-" + std::to_string(m_state->invoices.size() + 1))
                    .first;
            m_state->bookings.push_back({id, it->second, sale});
            if (m_state->listener)
                m_state->listener(m_state->bookings.back());
        } else {
            ++m_state->resent;
        }
        results.push_back(
            {{"offline_uid", id}, {"ok", true}, {"order", {{"invoice_number", it->second}}}});
    }
    return HttpReply::data({{"results", results}});
}

std::set<std::string> SalesBook::uids() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    std::set<std::string> out;
    for (const auto& [uid, invoice] : m_state->invoices)
        out.insert(uid);
    return out;
}

int SalesBook::resent() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->resent;
}

std::vector<SalesBook::Booking> SalesBook::bookings() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->bookings;
}

void SalesBook::onBooked(std::function<void(const Booking&)> listener) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->listener = std::move(listener);
}

void SalesBook::restore(const std::vector<Booking>& bookings) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    for (const Booking& b : bookings) {
        // emplace leaves an id that is already booked as it is, so its invoice stays and no second
        // booking is added.
        if (m_state->invoices.emplace(b.uid, b.invoice).second)
            m_state->bookings.push_back(b);
    }
}

}  // namespace support
