#pragma once
// The demo shop: one sample mini-market with two branches that answers every request the till
// makes, served by the tests' fake server. Sales are booked once per offline_uid (through the
// fake server's sales book) and lower the stock; they, the till session, the returns and the
// sign-in tokens are kept in a state file, so that a shop started again remembers its history.
//
//     support::FakeServer server(tls);
//     demo::Shop shop(stateFile);
//     shop.serve(server);

#include "support/fake_server.h"

#include <memory>
#include <string>

namespace demo {

// The words a newcomer signs in with, and the cashier's PIN.
inline constexpr const char* kLogin = "0244000001";
inline constexpr const char* kPassword = "demo-shop";
inline constexpr const char* kCashierName = "Kwame Asare";
inline constexpr const char* kCashierPin = "1234";
inline constexpr const char* kCoupon = "WELCOME10";

class Shop {
public:
    // Reads what an earlier run left in stateFile ("" keeps nothing between runs).
    explicit Shop(std::string stateFile);
    ~Shop();
    Shop(const Shop&) = delete;
    Shop& operator=(const Shop&) = delete;

    // Scripts every path of the till's protocol on server.
    void serve(support::FakeServer& server);

    // How many products the catalogue holds.
    int productCount() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

}  // namespace demo
