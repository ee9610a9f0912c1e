#pragma once
// A signed-in till against the fake server for the sign-in and sync tests: a fresh database file in a temporary folder, a fake
// protected store and user verification on a messenger, and scripts for the usual sync
// endpoints. Also a gate that holds a server reply until the test lets it go.

#include "core/db.h"
#include "core/paths.h"
#include "core/session.h"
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

Json page(const char* listName, Json items, Json nextAfter = nullptr,
          Json serverTime = "2026-12-16T10:00:00Z");
Json bootstrapFor(const std::string& branch);
Json product(const std::string& xid, double stock = 5, const char* type = "single");

class SyncFixture {
public:
    // Where nothing listens: requests there fail as "no connection".
    static QString unreachable() { return QStringLiteral("http://127.0.0.1:9"); }

    SyncFixture();

    // A loaded session in a new folder; signed in to branch when one is given. The periodic
    // sync is not running.
    // user and boot, when given, are stored before the load reads them.
    void load(std::optional<std::string> branch = std::nullopt,
              std::optional<QString> serverUrl = std::nullopt, Json user = nullptr,
              Json boot = nullptr);

    // Scripts the three downloads with one empty page each for branch.
    void scriptEmptySync(const std::string& branch = "w1");

    // Lets detached work (the cycle a sign-in starts, an upload after a sale) end before the
    // next test.
    void settle() {
        QTRY_VERIFY_WITH_TIMEOUT(!Session::I().syncing() && !SessionTestAccess::uploadRunning(), 10000);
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
