#pragma once
// The one signed-in session of the run (Session::I()): a change notifier that the root view
// and the till listen to. It holds the server client, the signed-in user, the bootstrap data,
// the cashier's name and the sync status, and offers the sign-in, sync, outbox and account
// operations.
//
// The class lives in three files: session.cpp (state, load, getters), session_auth.cpp
// (sign-in, renewal, sign-out, cashier switch) and session_sync.cpp (sync cycle, downloads,
// outbox).
//
// Note for callers (GCC 12): do not pass string literals or braced lists straight to the
// coroutine operations below; put them in local variables first.

#include "core/async_lock.h"
#include "core/channels.h"
#include "core/net/api.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <corvane/json.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace db {
class Value;
enum class Mirror;
}  // namespace db
struct PageItem;

class Session : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    // The protected-store entry of the bearer token.
    static constexpr const char* kTokenKey = "zel_bearer_token";
    // Period of the background sync.
    static constexpr int kSyncPeriodMs = 60'000;
    // How long the payment sheet waits for a queued sale's invoice number, and how often it
    // looks.
    static constexpr int kInvoiceWaitMs = 6'000;
    static constexpr int kInvoicePollMs = 300;
    // The till's pause after the last change of a sale before its promotions are checked, and
    // how long Pay waits for that check.
    static constexpr int kPromoDelayMs = 400;
    static constexpr int kPayPromotionWaitMs = 3000;
    struct Timings {
        int syncPeriodMs = kSyncPeriodMs;
        int invoiceWaitMs = kInvoiceWaitMs;
        int invoicePollMs = kInvoicePollMs;
        int promoDelayMs = kPromoDelayMs;
        int payPromotionWaitMs = kPayPromotionWaitMs;
    };
    // Tests shorten the limits (or lengthen them, so that a limit never passes in a test).
    void setTimings(Timings t) { m_timings = t; }
    const Timings& timings() const { return m_timings; }

    static Session& I();

    // The plug-in channels. main sets the engine's messenger; tests set one that carries fake
    // channels. Without a messenger every channel call fails with ChannelError.
    void setPlatform(corvane::Messenger* messenger);
    channels::Platform& platform() { return m_platform; }

    // Restores the session at start: opens the local database, reads or makes the device id,
    // reads the token, server address, branch, user and bootstrap data, counts the waiting
    // sales and, when signed in, starts the sync. Does not notify. Throws on a database
    // failure.
    QCoro::Task<void> load();
    bool loaded() const { return m_api != nullptr; }

    // Fields. api() throws std::logic_error before load().
    Api& api();
    const Api& api() const;
    const Json& user() const { return m_user; }
    const Json& boot() const { return m_boot; }
    const QString& deviceUid() const { return m_deviceUid; }
    bool online() const { return m_online; }
    bool syncing() const { return m_syncing; }
    int waiting() const { return m_waiting; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const std::optional<QDateTime>& lastSync() const { return m_lastSync; }
    QTimer* timer() const { return m_timer; }
    const QString& cashier() const { return m_cashier; }
    // Whether a cashier switched in by PIN sells instead of the signed-in user.
    bool cashierSwitched() const { return m_cashierSwitched; }
    bool slow() const { return m_slow; }
    bool expired() const { return m_expired; }

    // Getters over the bootstrap data. None notifies; a missing member gives the default; a
    // member of the wrong type throws std::runtime_error.
    QString shopName() const;
    QString symbol() const;
    QString currencyCode() const;
    QString dial() const;
    bool inGhana() const;
    Json paymentModes() const;  // a JSON array
    Json branches() const;      // a JSON array of objects
    QStringList perms() const;
    bool isOwner() const;
    bool hasBackOffice() const;
    bool can(const QString& permission) const;
    bool hasFeature(const QString& feature) const;
    std::optional<Json> walkIn() const;
    // The client holds both a bearer token and a branch id.
    bool signedIn() const;
    // A re-authentication has set the expired token aside while its request runs: the till
    // is still signed in.
    bool reauthenticating() const { return m_reauthenticating; }

    // ---- Sign-in, renewal, sign-out, cashier switch (session_auth.cpp) ----
    QCoro::Task<void> signIn(QString login, QString password, QString tillName);
    QCoro::Task<void> deviceLogin(QString tillName);
    void setServer(const QString& address);
    QCoro::Task<void> reauthenticate(QString password);
    QCoro::Task<void> reauthenticateWithDevice();
    QCoro::Task<void> rememberThisDevice();
    QCoro::Task<void> forgetThisDevice();
    QCoro::Task<void> signOut();
    // Yields the message to show.
    QCoro::Task<QString> deleteAccount(QString confirmation);
    // Synchronous and offline.
    bool switchCashier(const QString& staffXid, const QString& pin);

    // ---- Sync cycle and outbox (session_sync.cpp) ----
    // (Re)starts the periodic sync and begins a cycle; returns at once.
    void start();
    // One cycle; never fails; returns at once while a cycle runs or when signed out.
    QCoro::Task<void> sync();
    QCoro::Task<void> fullSync(bool reset = false);
    QCoro::Task<void> uploadSales();
    // `auto held = co_await holdUploads();` waits until no upload runs, and keeps every later
    // one waiting while held: for a change to outbox rows that an upload may be carrying.
    AsyncLock::Awaiter holdUploads() { return m_uploadLock.acquire(); }
    // Sets waiting() from the outbox; does not notify.
    void countWaiting();
    QCoro::Task<void> queueSale(QString offlineId, Json saleRecord, Json receiptRecord,
                                double total);
    QCoro::Task<std::optional<QString>> waitForInvoice(QString offlineId);
    QCoro::Task<void> switchBranch(QString branchId);

    // What the cashier is to be told once about a damaged file that the till recovered
    // (the numbers and where the damaged file is kept), or nothing. dismissRecoveryNote()
    // forgets it once told.
    std::optional<QString> recoveryNote() const;
    void dismissRecoveryNote();
    // Keeps the damaged local file aside and recovers what it holds into a new one (at start,
    // or when a later statement finds the file damaged); the sync then fetches the catalogue
    // and customers again. Never fails; one at a time.
    QCoro::Task<void> recoverLocalFile();
    bool recovering() const { return m_recovering; }

    // Tests: back to the state before load() (timer stopped, client dropped, fields at their
    // start values). The platform stays.
    void resetForTesting();
    // Tests: resetForTesting, then the clients it set aside go now, while the application
    // object still exists; only once nothing is on its way back to them.
    void releaseClientsForTesting();

Q_SIGNALS:
    void changed();
    // A recovery of the local file is under way: pages read of the file's pages.
    void recoveryProgress(int done, int total);
    // The recovery ended; recoveryNote() says what it found.
    void recovered();

private:
    static std::vector<std::unique_ptr<Api>>& retiredClients();
    friend struct SessionTestAccess;

    Session();
    void notify() { Q_EMIT changed(); }

    // The server address that a bearer token's issuer claim names, when it is the default
    // server's host or one of its subdomains over https.
    static std::optional<QString> issuer(const QString& token);
    // The silent renewal that the client runs on a 401 (session_auth.cpp). Never fails.
    QCoro::Task<std::optional<QString>> renewToken();
    // The common end of both sign-ins (session_auth.cpp).
    QCoro::Task<void> afterLogin(Json reply, QString tillName);
    // The protected store's bearer token.
    QCoro::Task<std::optional<QString>> readStoredToken();
    // Opens the local file at start, recovering it when it is damaged.
    QCoro::Task<void> openLocalFile();
    // The rest of load(): the session read from the open file.
    QCoro::Task<void> restore();
    // Moves the damaged file aside and writes the new one (on a worker), then opens it.
    QCoro::Task<void> runRecovery();
    // The sales that the journal holds and the outbox does not go into it; the journal is
    // emptied then.
    void replayJournal();
    // A statement found the file damaged (any thread): a recovery follows on the UI thread.
    void fileDamaged();
    QCoro::Task<void> storeToken(QString token);
    // Deletes the stored bearer token; never fails.
    QCoro::Task<void> forgetStoredToken();
    // Both re-authentications: the request to path, and with a remembered record the renewed
    // device token of the reply saved into it (session_auth.cpp).
    QCoro::Task<void> reauthenticateBy(QString path, Json body, std::optional<Json> record);
    // Takes the token of a re-authentication (session_auth.cpp).
    QCoro::Task<void> adoptRenewedToken(quint64 account, std::optional<QString> token);
    // Sign-out and account deletion: empties the key-value table, products and customers
    // and forgets the user and the bootstrap data; the outbox, device id and server stay.
    // The large tables go in slices on the worker (session_auth.cpp).
    QCoro::Task<void> clearSignedInState();
    // Branch switch: no products, no download cursors.
    QCoro::Task<void> clearBranchData();
    // Forgets the download cursors, then empties the tables in slices on the database's
    // worker (session_sync.cpp).
    QCoro::Task<void> emptyMirrors(std::vector<db::Mirror> tables);
    void stopTimer();
    // Starts a cycle without waiting for it.
    void startSync();

    // Work on the server is fenced by two generations. A bearer token belongs to the account:
    // sign-out and account deletion move the account generation, and token work that began
    // before (a renewal, a re-authentication) drops what it gets. Branch data (bootstrap data,
    // catalogue, customers, cursors) belongs to the branch too: a branch switch moves the
    // branch generation, and a cycle or download that began before either move stops at its
    // next wait, so nothing of the old account or branch lands in the new state. A switch
    // never fences token work: a renewal that ends during a switch is the account's.
    struct Superseded : std::runtime_error {
        Superseded()
            : std::runtime_error("The till was signed out or moved to another branch meanwhile.") {}
    };
    struct Fence {
        quint64 account = 0;
        quint64 branch = 0;
    };
    Fence fence() const { return {m_accountGeneration, m_branchGeneration}; }
    bool isCurrent(const Fence& f) const {
        return f.account == m_accountGeneration && f.branch == m_branchGeneration;
    }
    // Throws Superseded when either generation has moved on.
    void ensureCurrent(const Fence& f) const;
    bool sameAccount(quint64 account) const { return account == m_accountGeneration; }
    void nextAccount();
    void nextBranch();

    // A branch switch, a sign-out or an account deletion under way: no cycle starts meanwhile
    // (sync() returns at once). The count is shared with its holds, so that a reset for a test
    // leaves the next test's count alone.
    class CycleHold {
    public:
        explicit CycleHold(std::shared_ptr<int> holds) : m_holds(std::move(holds)) { ++*m_holds; }
        ~CycleHold() { --*m_holds; }
        CycleHold(const CycleHold&) = delete;
        CycleHold& operator=(const CycleHold&) = delete;

    private:
        std::shared_ptr<int> m_holds;
    };
    CycleHold holdCycles() { return CycleHold(m_cycleHolds); }

    // The end of a sign-in that failed after the server gave a token: the client holds neither
    // token nor branch, so the till stays signed out.
    void dropSignIn();

    // One of the mirrored lists that the server hands out in pages (session_sync.cpp).
    struct PagedList {
        QString path;        // the download, relative to the API root
        QString sinceKey;    // the key-value entry holding its cursor
        std::string list;    // the page member that holds the rows
        std::string insert;  // the statement that stores a row
        // Appends a row's values in the order of the statement's parameters. Runs on a worker
        // thread.
        std::function<void(std::vector<db::Value>&, const PageItem&)> row;
        std::function<void(const Json& page)> onPage;  // the page's other members; may be empty
    };
    // Downloads every page of a list from its stored cursor (from the start when reset).
    QCoro::Task<void> downloadPages(Fence fence, bool reset, PagedList paged);
    // The common end of both sign-ins after the token was set (session_auth.cpp).
    QCoro::Task<void> finishLogin(Json reply, QString tillName);

    channels::Platform m_platform;
    std::unique_ptr<Api> m_api;
    Json m_user = Json::object();
    Json m_boot = Json::object();
    QString m_deviceUid;
    bool m_online = true;
    bool m_syncing = false;
    int m_waiting = 0;
    std::optional<QString> m_lastError;
    std::optional<QDateTime> m_lastSync;
    QPointer<QTimer> m_timer;
    QString m_cashier;
    bool m_cashierSwitched = false;
    bool m_slow = false;
    bool m_expired = false;
    bool m_reauthenticating = false;
    bool m_recovering = false;
    // A statement found the file damaged since the last recovery.
    std::atomic<bool> m_damaged{false};
    // A sale stayed in the journal because the database could not take it.
    bool m_journalHeld = false;

    quint64 m_accountGeneration = 0;
    quint64 m_branchGeneration = 0;
    // Moves with either generation, readable on the worker: a page stored there checks it
    // once it holds the file, so that no page lands after the wipe of a sign-out or switch.
    std::shared_ptr<std::atomic<quint64>> m_fenceStamp = std::make_shared<std::atomic<quint64>>(0);
    std::shared_ptr<int> m_cycleHolds = std::make_shared<int>(0);
    // Uploads run one after another.
    AsyncLock m_uploadLock;
    Timings m_timings;
};
