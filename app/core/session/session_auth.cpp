// Sign-in, renewal, sign-out, account deletion and the cashier switch.
//
// None of these navigates: each changes the client's token and branch and notifies, and the
// root view follows. The bearer token lives only in the client and in the protected store.
#include "core/failures.h"
#include "core/session/session.h"

#include "core/json_members.h"
#include "core/session/biometric.h"
#include "core/session/pin_hash.h"
#include "core/store/db.h"
#include "core/store/db_reader.h"

#include <stdexcept>

namespace {

using Json = Session::Json;

constexpr const char* kAppPlatform = "windows";
constexpr const char* kAppVersion = "1.4.2";

const char* const kNobodyRemembered =
    "This device does not remember anyone yet. Sign in with your password or Google.";
const char* const kFingerprintNotSetUp = "Fingerprint sign-in is not set up on this device.";
const char* const kNoBranch =
    "Your account is not linked to a branch yet. Ask the shop owner to give you a branch, then "
    "sign in again.";
const char* const kNoToken = "The server did not send a sign-in. Please try again.";
const char* const kSignedOutMeanwhile = "The till was signed out. Sign in again.";
const char* const kStoreRefused = "This computer's password store refused to save the sign-in.";

using json_members::textMember;

std::string utf8(const QString& s) {
    return s.toStdString();
}

// The login a user signs in with again: the e-mail when it is not empty, else the phone.
QString loginOf(const Json& user) {
    if (auto email = textMember(user, "email"); email && !email->isEmpty())
        return *email;
    return textMember(user, "phone").value_or(QString());
}

QString tokenKey() {
    return QString::fromLatin1(Session::kTokenKey);
}

}  // namespace

// ---- Generation guard ----

void Session::nextAccount() {
    ++m_accountGeneration;
    ++*m_fenceStamp;
}

void Session::nextBranch() {
    ++m_branchGeneration;
    ++*m_fenceStamp;
}

void Session::ensureCurrent(const Fence& f) const {
    if (!isCurrent(f))
        throw Superseded();
}

void Session::dropSignIn() {
    api().setToken(std::nullopt);
    api().setWarehouse(std::nullopt);
}

void Session::stopTimer() {
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
}

QCoro::Task<void> Session::storeToken(QString token) {
    co_await m_platform.secureStore.write(tokenKey(), token);
}

QCoro::Task<void> Session::forgetStoredToken() {
    try {
        co_await m_platform.secureStore.remove(tokenKey());
    } catch (...) {
        // The branch id is gone from the key-value table as well, so a token that could not
        // be deleted does not sign the till in again at the next start.
        logLetGo("deleting the stored sign-in token");
    }
}

// ---- Sign-in ----

QCoro::Task<void> Session::signIn(QString login, QString password, QString tillName) {
    Api& client = api();
    // A sign-in starts with no account: no token, no branch.
    client.setToken(std::nullopt);
    client.setWarehouse(std::nullopt);
    Json body = Json::object();
    body["email"] = utf8(login.trimmed());
    body["password"] = utf8(password);
    const QString path = QStringLiteral("auth/login");
    Json reply = co_await client.post(path, body);
    co_await afterLogin(std::move(reply), std::move(tillName));
}

QCoro::Task<void> Session::deviceLogin(QString tillName) {
    std::optional<Json> record = co_await Biometric::remembered();
    if (!record)
        throw std::runtime_error(kNobodyRemembered);
    if (auto server = textMember(*record, "server"); server && *server != api().server())
        setServer(*server);

    Api& client = api();
    client.setToken(std::nullopt);
    client.setWarehouse(std::nullopt);
    Json body = Json::object();
    body["device_uid"] = utf8(m_deviceUid);
    body["device_token"] = record->contains("token") ? (*record)["token"] : Json();
    const QString path = QStringLiteral("auth/device-login");
    Json reply = co_await client.post(path, body);
    if (reply.contains("device_token") && reply["device_token"].is_string()) {
        Json renewed = *record;
        renewed["token"] = reply["device_token"];
        co_await Biometric::save(renewed);
    }
    co_await afterLogin(std::move(reply), std::move(tillName));
}

void Session::setServer(const QString& address) {
    QString server = address.trimmed();
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    api().setServer(server);
    LocalDb::set(QStringLiteral("server"), server);
}

QCoro::Task<void> Session::afterLogin(Json reply, QString tillName) {
    // A sign-in that fails anywhere after the server gave its token leaves the till signed
    // out: a half sign-in would show the till on the next notification without bootstrap
    // data, or with the branch of an earlier sign-in.
    std::exception_ptr failure;
    try {
        co_await finishLogin(std::move(reply), std::move(tillName));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        dropSignIn();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> Session::finishLogin(Json reply, QString tillName) {
    Api& client = api();
    const std::optional<QString> token = textMember(reply, "token");
    client.setToken(token);
    if (!reply.contains("user") || !reply["user"].is_object())
        throw std::runtime_error("The server's sign-in reply has no user.");
    Json user = reply["user"];

    std::optional<QString> branch;
    if (user.contains("warehouse") && user["warehouse"].is_object())
        branch = textMember(user["warehouse"], "xid");
    else
        branch = textMember(user, "x_warehouse_id");
    // A sign-in without a token or a branch could never show the till; say so instead of
    // storing half a sign-in and staying silently on the sign-in screen.
    if (!token || token->isEmpty())
        throw std::runtime_error(kNoToken);
    if (!branch || branch->isEmpty())
        throw std::runtime_error(kNoBranch);
    m_user = std::move(user);
    client.setWarehouse(branch);

    Json registration = Json::object();
    registration["device_uid"] = utf8(m_deviceUid);
    registration["name"] = utf8(tillName);
    registration["platform"] = kAppPlatform;
    registration["app_version"] = kAppVersion;
    const QString path = QStringLiteral("pos-sync/register");
    co_await client.post(path, registration);

    bool stored = true;
    try {
        co_await storeToken(*token);
    } catch (...) {
        // The store's own error names its internals; the cashier needs to know what failed.
        stored = false;
    }
    if (!stored)
        throw std::runtime_error(kStoreRefused);
    LocalDb::set(QStringLiteral("warehouse"), branch);
    LocalDb::set(QStringLiteral("server"), client.server());
    LocalDb::setJson(QStringLiteral("user"), m_user);
    m_cashier = textMember(m_user, "name").value_or(QString());
    m_cashierSwitched = false;

    co_await fullSync(true);
    start();
    notify();
}

// ---- Renewal ----

QCoro::Task<void> Session::reauthenticate(QString password) {
    Json body = Json::object();
    body["email"] = utf8(loginOf(m_user));
    body["password"] = utf8(password);
    const QString path = QStringLiteral("auth/login");
    const std::optional<Json> noRecord;
    co_await reauthenticateBy(path, std::move(body), noRecord);
}

QCoro::Task<void> Session::reauthenticateWithDevice() {
    std::optional<Json> record = co_await Biometric::remembered();
    if (!record)
        throw std::runtime_error(kFingerprintNotSetUp);
    Json body = Json::object();
    body["device_uid"] = utf8(m_deviceUid);
    body["device_token"] = record->contains("token") ? (*record)["token"] : Json();
    const QString path = QStringLiteral("auth/device-login");
    co_await reauthenticateBy(path, std::move(body), std::move(record));
}

QCoro::Task<void> Session::reauthenticateBy(QString path, Json body, std::optional<Json> record) {
    // The expired token is set aside while the request runs and put back when it fails.
    Api& client = api();
    const quint64 account = m_accountGeneration;
    const std::optional<QString> aside = client.token();
    client.setToken(std::nullopt);
    m_reauthenticating = true;
    std::exception_ptr failure;
    try {
        Json reply = co_await client.post(path, body);
        if (record) {
            if (!sameAccount(account))
                throw std::runtime_error(kSignedOutMeanwhile);
            if (reply.contains("device_token") && reply["device_token"].is_string()) {
                Json renewed = *record;
                renewed["token"] = reply["device_token"];
                co_await Biometric::save(renewed);
            }
        }
        co_await adoptRenewedToken(account, textMember(reply, "token"));
    } catch (...) {
        failure = std::current_exception();
    }
    m_reauthenticating = false;
    if (failure) {
        // After a sign-out in the meantime there is no token to put back.
        if (sameAccount(account))
            client.setToken(aside);
        std::rethrow_exception(failure);
    }
}

// The shared end of both re-authentications: take the new token, keep it, clear the expired
// mark and sync. Throws when the reply holds no token or the till was signed out meanwhile.
QCoro::Task<void> Session::adoptRenewedToken(quint64 account, std::optional<QString> token) {
    if (!sameAccount(account))
        throw std::runtime_error(kSignedOutMeanwhile);
    if (!token || token->isEmpty())
        throw std::runtime_error(kNoToken);
    api().setToken(token);
    co_await storeToken(*token);
    if (!sameAccount(account)) {
        // Signed out while the token was being written: take it out again.
        co_await forgetStoredToken();
        throw std::runtime_error(kSignedOutMeanwhile);
    }
    m_expired = false;
    notify();
    startSync();
}

QCoro::Task<std::optional<QString>> Session::renewToken() {
    try {
        // Only a sign-out or an account deletion makes the new token useless: it belongs to
        // the account, whichever branch the till moves to meanwhile.
        const quint64 account = m_accountGeneration;
        const QString path = QStringLiteral("auth/refresh-token");
        Json reply = co_await api().post(path, Json::object());
        if (!sameAccount(account))
            co_return std::nullopt;
        std::optional<QString> token = textMember(reply, "token");
        if (!token || token->isEmpty())
            co_return std::nullopt;
        api().setToken(token);
        try {
            co_await storeToken(*token);
        } catch (...) {
            // Still good for this run; the next start asks for a sign-in if it is not stored.
            logLetGo("storing the sign-in token");
        }
        if (!sameAccount(account)) {
            // The till was signed out while the token was being written.
            co_await forgetStoredToken();
            co_return std::nullopt;
        }
        if (m_expired) {
            m_expired = false;
            notify();
        }
        co_return token;
    } catch (...) {
        co_return std::nullopt;
    }
}

// ---- Fingerprint sign-in ----

QCoro::Task<void> Session::rememberThisDevice() {
    const std::optional<QString> name = textMember(m_user, "name");
    Json body = Json::object();
    body["device_uid"] = utf8(m_deviceUid);
    body["label"] = utf8(name.value_or(QStringLiteral("Till")));
    const QString path = QStringLiteral("remember-device");
    Json reply = co_await api().post(path, body);

    QString login;
    if (auto email = textMember(m_user, "email"))
        login = *email;
    else
        login = textMember(m_user, "phone").value_or(QString());
    Json record = Json::object();
    record["token"] = reply.contains("device_token") ? reply["device_token"] : Json();
    record["name"] = utf8(name.value_or(QString()));
    record["login"] = utf8(login);
    record["server"] = utf8(api().server());
    co_await Biometric::save(record);
}

QCoro::Task<void> Session::forgetThisDevice() {
    try {
        Json body = Json::object();
        body["device_uid"] = utf8(m_deviceUid);
        const QString path = QStringLiteral("forget-device");
        co_await api().post(path, body);
    } catch (...) {
        // Forgetting works offline too; the server's copy dies with the device token.
        logLetGo("telling the server to forget this device");
    }
    co_await Biometric::clear();
}

// ---- Sign-out and account deletion ----

QCoro::Task<void> Session::clearSignedInState() {
    // Products and customers go aside in one write: a failure before it leaves a till that is
    // still signed in with all of them (and whose next cycle downloads them whole again).
    std::vector<db::Mirror> tables;
    tables.push_back(db::Mirror::Products);
    tables.push_back(db::Mirror::Customers);
    // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries
    // twice.
    QCoro::Task<void> emptying = emptyMirrors(std::move(tables));
    co_await std::move(emptying);
    // Then one transaction: the account's rows are all gone (a row the till wrote meanwhile
    // with them), with the device id and the server written back, or none is.
    db::Database& d = LocalDb::open();
    db::Transaction tx(d);
    LocalDb::wipe();
    LocalDb::set(QStringLiteral("device_id"), m_deviceUid);
    LocalDb::set(QStringLiteral("server"), api().server());
    tx.commit();
    m_user = Json::object();
    m_boot = Json::object();
}

QCoro::Task<void> Session::signOut() {
    // No cycle starts while the till signs out; one that runs now is of the old account and
    // stops at its next wait, recording nothing.
    const CycleHold hold = holdCycles();
    // A page of the old account that is being stored stores nothing more: the wipe below goes
    // before its next slice and removes what the slices before it stored.
    ++*m_fenceStamp;
    // The account's data goes first, whole: a wipe that fails leaves the till signed in, its
    // token, its timer and the server's session as they were, and the caller tells the cashier
    // (products and customers it had emptied by then come again with the next cycle).
    try {
        co_await clearSignedInState();
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("Signing out failed: ") + e.what());
    }
    nextAccount();
    stopTimer();
    try {
        const QString path = QStringLiteral("auth/logout");
        co_await api().post(path, Json::object());
    } catch (...) {
        // Sign-out works offline as well.
        logLetGo("signing out on the server");
    }
    // Neither the token nor the branch of this account goes with the next sign-in.
    dropSignIn();
    // Anything that started while the server was told is of the old account too.
    nextAccount();
    co_await forgetStoredToken();
    // A cycle of the old account was left at its wait: the till is not syncing any more.
    m_syncing = false;
    notify();
}

QCoro::Task<QString> Session::deleteAccount(QString confirmation) {
    const CycleHold hold = holdCycles();
    Json body = Json::object();
    body["confirm"] = utf8(confirmation);
    const QString path = QStringLiteral("delete-account");
    Json reply = co_await api().post(path, body);
    const QString message =
        textMember(reply, "message").value_or(QStringLiteral("Your account has been deleted."));

    nextAccount();
    stopTimer();
    dropSignIn();
    co_await Biometric::clear();
    co_await forgetStoredToken();
    co_await clearSignedInState();
    m_syncing = false;
    notify();
    // The open sales hold customers' names and phone numbers: unlike a sign-out, the next
    // account on this device must not find them (the till saved them again as it was told).
    LocalDb::set(QStringLiteral("open_tickets"), std::nullopt);
    co_return message;
}

// ---- Cashier switch ----

bool Session::switchCashier(const QString& staffXid, const QString& pin) {
    Json entry = Json::object();
    if (m_boot.contains("staff") && m_boot["staff"].is_array()) {
        const std::string wanted = utf8(staffXid);
        for (const Json& s : m_boot["staff"]) {
            if (s.is_object() && s.contains("xid") && s["xid"].is_string() &&
                s["xid"].get<std::string>() == wanted) {
                entry = s;
                break;
            }
        }
    }
    const std::optional<QString> hash = textMember(entry, "pin_hash");
    if (!hash || hash->isEmpty())
        return false;
    if (!pin_hash::matches(pin, *hash))
        return false;
    m_cashier = textMember(entry, "name").value_or(QString());
    m_cashierSwitched = true;
    notify();
    return true;
}
