#pragma once
// A signed-in till against the fake server for the sign-in and sync tests: a fresh database file in
// a temporary folder, a fake protected store and user verification on a messenger, and scripts for
// the usual sync endpoints. Also a gate that holds a server reply until the test lets it go.

#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "support/async.h"
#include "support/fake_channel.h"
#include "support/fake_server.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Reaches the session's private state (declared a friend in session.h).
struct SessionTestAccess {
    static bool uploadRunning() { return Session::I().m_uploadLock.locked(); }
    static void setStatus(bool online, bool slow, bool expired, std::optional<QString> lastError) {
        Session& s = Session::I();
        s.m_online = online;
        s.m_slow = slow;
        s.m_expired = expired;
        s.m_lastError = std::move(lastError);
    }
};

namespace support {

// Holds every reply of a responder until open() (or until the gate is destroyed). Safe across
// the server's threads.
class Gate {
public:
    ~Gate() { open(); }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_wake.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

inline Json page(const char* listName, Json items, Json nextAfter = nullptr,
                 Json serverTime = "2026-12-16T10:00:00Z") {
    Json p = Json::object();
    p[listName] = std::move(items);
    p["next_after"] = std::move(nextAfter);
    if (!serverTime.is_null())
        p["server_time"] = std::move(serverTime);
    return p;
}

inline Json bootstrapFor(const std::string& branch) {
    Json boot = Json::object();
    boot["company"] = Json::object({{"name", "Kofi Stores"}});
    boot["warehouse"] = Json::object({{"xid", branch}, {"name", "Branch " + branch}});
    boot["warehouses"] = Json::array({Json::object({{"xid", "w1"}, {"name", "Branch w1"}}),
                                      Json::object({{"xid", "w2"}, {"name", "Branch w2"}})});
    boot["categories"] = Json::array({Json::object({{"xid", "c1"}, {"name", "Drinks"}})});
    boot["units"] = Json::array({Json::object({{"xid", "u1"}, {"short_name", "pc"}})});
    boot["staff"] = Json::array();
    return boot;
}

// The shop's server for a real till that signs in as the cashier Ama Owusu of branch w1: the
// sign-in, the device's registration, branch w1's data, one page of products, no customers,
// and the sales it is sent taken.
inline void scriptCashierShop(FakeServer& server, Json products) {
    Json user = Json::object({{"xid", "u1"}, {"name", "Ama Owusu"}});
    user["warehouse"] = Json::object({{"xid", "w1"}});
    server.on(apiPath("auth/login"),
              HttpReply::data(Json::object({{"token", "tok-1"}, {"user", user}})));
    server.on(apiPath("pos-sync/register"), HttpReply::data(Json::object()));
    server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(bootstrapFor("w1")));
    server.on(apiPath("pos-sync/catalog"), HttpReply::data(page("products", std::move(products))));
    server.on(apiPath("pos-sync/customers"), HttpReply::data(page("customers", Json::array())));
    server.on(apiPath("pos-sync/sales"),
              HttpReply::data(Json::object({{"results", Json::array()}})));
}

inline Json product(const std::string& xid, double stock = 5, const char* type = "single") {
    Json p = Json::object();
    p["xid"] = xid;
    p["name"] = "Product " + xid;
    p["item_code"] = "code-" + xid;
    p["product_type"] = type;
    p["x_category_id"] = "c1";
    p["x_unit_id"] = "u1";
    p["sales_price"] = 10.5;
    p["stock"] = stock;
    return p;
}

class SyncFixture {
public:
    // Where nothing listens: requests there fail as "no connection".
    static QString unreachable() { return QStringLiteral("http://127.0.0.1:9"); }

    SyncFixture()
        : store(messenger, channels::kSecureStore), verify(messenger, channels::kUserVerification) {
        store.on("read", [this](const Json& a) -> Json {
            auto it = secrets.find(a["key"].get<std::string>());
            return it == secrets.end() ? Json() : Json(it->second);
        });
        store.on("write", [this](const Json& a) {
            secrets[a["key"].get<std::string>()] = a["value"].get<std::string>();
            return Json();
        });
        store.on("delete", [this](const Json& a) {
            secrets.erase(a["key"].get<std::string>());
            return Json();
        });
        verify.on("isAvailable", [this](const Json&) { return Json(verificationAvailable); });
        verify.on("authenticate", [this](const Json&) { return Json(userConfirms); });
    }

    // A loaded session in a new folder; signed in to branch when one is given. The periodic
    // sync is not running.
    // user and boot, when given, are stored before the load reads them.
    void load(std::optional<std::string> branch = std::nullopt,
              std::optional<QString> serverUrl = std::nullopt, Json user = nullptr,
              Json boot = nullptr) {
        Session::I().resetForTesting();
        LocalDb::closeForTesting();
        folder = std::make_unique<QTemporaryDir>();
        paths::setAppSupportDir(folder->path());
        Session::I().setPlatform(&messenger);
        LocalDb::open();
        LocalDb::set(QStringLiteral("server"), serverUrl.value_or(server.url()));
        if (user.is_object())
            LocalDb::setJson(QStringLiteral("user"), user);
        if (boot.is_object())
            LocalDb::setJson(QStringLiteral("boot"), boot);
        run(Session::I().load());
        // Signed in by hand, so that no cycle starts before the test's own.
        if (branch) {
            secrets[Session::kTokenKey] = "tok-1";
            LocalDb::set(QStringLiteral("warehouse"), QString::fromStdString(*branch));
            Session::I().api().setToken(QStringLiteral("tok-1"));
            Session::I().api().setWarehouse(QString::fromStdString(*branch));
        }
        Session::Timings fast;
        fast.invoiceWaitMs = 2000;
        fast.invoicePollMs = 20;
        Session::I().setTimings(fast);
        Api::Timeouts t;
        t.postMs = 5000;
        t.pingMs = 2000;
        Session::I().api().setTimeouts(t);
    }

    // Scripts the three downloads with one empty page each for branch.
    void scriptEmptySync(const std::string& branch = "w1") { scriptEmptySyncOn(server, branch); }
    static void scriptEmptySyncOn(FakeServer& server, const std::string& branch = "w1") {
        server.on(apiPath("pos-sync/bootstrap"), HttpReply::data(bootstrapFor(branch)));
        server.on(apiPath("pos-sync/catalog"), HttpReply::data(page("products", Json::array())));
        server.on(apiPath("pos-sync/customers"), HttpReply::data(page("customers", Json::array())));
        server.on(apiPath("pos-sync/register"), HttpReply::data(Json::object()));
        server.on(apiPath("auth/logout"), HttpReply::data(Json::object()));
        server.on(apiPath("pos-sync/sales"),
                  HttpReply::data(Json::object({{"results", Json::array()}})));
    }

    // Lets detached work (the cycle a sign-in starts, an upload after a sale) end before the
    // next test.
    void settle() {
        QTRY_VERIFY_WITH_TIMEOUT(!Session::I().syncing() && !SessionTestAccess::uploadRunning(),
                                 10000);
        Session::I().resetForTesting();
    }

    static int64_t count(const char* sql) { return LocalDb::open().count(sql); }

    corvane::Messenger messenger;
    FakeChannel store;
    FakeChannel verify;
    std::map<std::string, std::string> secrets;
    bool verificationAvailable = true;
    bool userConfirms = true;
    FakeServer server;
    std::unique_ptr<QTemporaryDir> folder;
};

}  // namespace support
