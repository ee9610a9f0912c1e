#pragma once
// The server's side of pos-sync/sales for the fake server: every sale is booked once, by its
// offline_uid. Delivery from the till is at least once (a till stopped after the server took a
// batch and before it marked the rows sent sends them again), so a sale that arrives again is
// the same sale: it is answered with the invoice number it already has and counted as resent.
//
//     support::SalesBook book;
//     book.serve(server);  // answers pos-sync/sales from the book
//
// The book's state is shared with the responder it installs, so it may be read while the
// server's threads answer.

#include "support/fake_server.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace support {

class SalesBook {
public:
    SalesBook();

    // Scripts pos-sync/sales on server to answer from this book, each reply after delayMs.
    void serve(FakeServer& server, int delayMs = 0);
    // The reply to one pos-sync/sales request: a result per sale, ok with its invoice number.
    HttpReply answer(const HttpRequest& request);

    // The offline ids booked so far.
    std::set<std::string> uids() const;
    // How many sales arrived again after they were booked.
    int resent() const;

    struct Booking {
        std::string uid;
        std::string invoice;
        Json sale;  // the sale record as it first arrived
    };
    // Every sale booked so far, in the order booked.
    std::vector<Booking> bookings() const;
    // Called on the server's thread, under the book's lock, for each sale booked the first time.
    void onBooked(std::function<void(const Booking&)> listener);
    // Books again what an earlier run booked, with its invoice numbers; the listener is not
    // called for them.
    void restore(const std::vector<Booking>& bookings);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace support
