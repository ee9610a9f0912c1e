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

#include <memory>
#include <mutex>
#include <set>
#include <string>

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

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace support
