/*
 * Restores the till's session from the local file and the protected store, and answers questions
 * about the shop, cashier and permissions from the stored JSON in m_boot and m_user. load() opens
 * the file, replays the sale journal, then restores the identity, token, server and client, and
 * starts the session when it counts as signed in. api() throws until that restore has made the
 * client. File damage leads to runRecovery() from two sides: load() handles what the start meets,
 * and the damage handler queues recoverLocalFile() for later. Both are coordinated through
 * m_recovering and m_damaged. The getters fall back to defaults for missing members but throw when
 * a checked member has the wrong type.
 */
#include "core/session/session.h"

#include "core/json_members.h"
#include "core/store/db.h"
#include "core/store/db_reader.h"
#include "core/store/db_recovery.h"
#include "core/store/outbox.h"
#include "core/store/sale_journal.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <QCoroFuture>
#include <QUrl>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>
#include <vector>

namespace {

using Json = Session::Json;

// The text names the member's path, not its value, so no account data ends up in the message.
[[noreturn]] void wrongType(const char* where) {
    throw std::runtime_error(std::string("The account data has an unexpected value in ") + where +
                             ".");
}

using json_members::memberOf;

// Gives null for a member that memberOf does not find, so callers can fall back to a default, but
// throws when the member is there and not an object. listMember does the same for arrays.
const Json* mapMember(const Json& obj, const char* key, const char* where) {
    const Json* m = memberOf(obj, key);
    if (m && !m->is_object())
        wrongType(where);
    return m;
}

const Json* listMember(const Json& obj, const char* key, const char* where) {
    const Json* m = memberOf(obj, key);
    if (m && !m->is_array())
        wrongType(where);
    return m;
}

// Accepts a null object, so a lookup can be chained through a parent that may be missing: symbol()
// passes its currency on unchecked. An empty text is still a value here; only a missing member
// gives nothing.
std::optional<QString> textMember(const Json* obj, const char* key, const char* where) {
    if (!obj)
        return std::nullopt;
    const Json* m = memberOf(*obj, key);
    if (!m)
        return std::nullopt;
    if (!m->is_string())
        wrongType(where);
    return QString::fromStdString(m->get<std::string>());
}

// Any value in its text form (a number 233 reads "233").
QString anyText(const Json& j) {
    if (j.is_string())
        return QString::fromStdString(j.get<std::string>());
    if (j.is_null())
        return QString();
    // Bytes that are not valid UTF-8 are replaced; the default handler of dump() would throw on
    // them.
    return QString::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Lets an empty stored text count as absent, so that an empty token or server takes the same path
// as a missing one.
std::optional<QString> nonEmpty(std::optional<QString> s) {
    if (s && s->isEmpty())
        return std::nullopt;
    return s;
}

}  // namespace

Session& Session::I() {
    // Lives for the whole run; never destroyed, so nothing runs after the application object.
    static Session* session = new Session;
    return *session;
}

Session::Session() = default;

// load() reads the stored token through these channels, so a messenger set after it comes too late
// for that read.
void Session::setPlatform(corvane::Messenger* messenger) {
    m_platform = channels::Platform(messenger);
}

// Throws before restore() has made the client, and again after resetForTesting() has moved it
// away.
Api& Session::api() {
    if (!m_api)
        throw std::logic_error("The session is not loaded yet.");
    return *m_api;
}

const Api& Session::api() const {
    if (!m_api)
        throw std::logic_error("The session is not loaded yet.");
    return *m_api;
}

QCoro::Task<std::optional<QString>> Session::readStoredToken() {
    try {
        const QString key = QString::fromLatin1(kTokenKey);
        co_return nonEmpty(co_await m_platform.secureStore.read(key));
    } catch (...) {
        // A protected store that cannot be read leaves the till signed out rather than
        // unable to start; the outbox and everything else stay.
        co_return std::nullopt;
    }
}

// ---- The local file ----

namespace {

const char* const kRecoveredKey = "recovered";

// The recovery on a worker thread, its progress handed to the session on the UI thread.
db::Recovery recoverOnWorker(QString file, QPointer<Session> session) {
    // The progress callback runs on the worker, so it only queues a call to the session's thread.
    // The weak pointer is tested again in the queued call, because the session could go between
    // the posting and the running.
    return db::recoverFile(file, [session](int read, int total) {
        QMetaObject::invokeMethod(
            session.data(),
            [session, read, total] {
                if (session)
                    Q_EMIT session->recoveryProgress(read, total);
            },
            Qt::QueuedConnection);
    });
}

// Groups thousands the English way whatever the system's locale: 1234 reads "1,234".
QString number(int n) {
    return QLocale(QLocale::English).toString(n);
}

// Only exactly one takes the singular: "1 sale", but "0 sales" and "1,200 sales".
QString sales(int n) {
    return number(n) + (n == 1 ? QStringLiteral(" sale") : QStringLiteral(" sales"));
}

}  // namespace

QCoro::Task<void> Session::openLocalFile() {
    // A co_await is not allowed inside a catch block, so the handler only notes the damage and the
    // recovery runs after it.
    bool damaged = false;
    try {
        LocalDb::open();
    } catch (const db::LaterVersion&) {
        // Caught ahead of db::Error so that a file of a later version never reaches the damage
        // test and is never rebuilt; the caller gets the error.
        throw;
    } catch (const db::Error& e) {
        if (!db::isDamage(e))
            throw;
        damaged = true;
    }
    if (damaged)
        co_await runRecovery();
    replayJournal();
    // Set only once the file is open and the journal replayed: damage met while opening is handled
    // above, in line, and not by a queued recovery.
    db::setDamageHandler([this] { fileDamaged(); });
}

// Closes the local file, rebuilds it on a worker thread, reopens it and stores the result for
// recoveryNote(). It does not replay the journal; its callers do that next. An error from the
// worker comes out of the await and goes on to the caller.
QCoro::Task<void> Session::runRecovery() {
    m_recovering = true;
    // An upload under way records its results first: a sale the server took is done in the
    // file that the recovery reads.
    const AsyncLock::Held uploads = co_await holdUploads();
    // Also runs when the recovery throws, so the flag and the recovery state of LocalDb do not
    // stay set. It is declared after the upload hold and therefore destroyed before it: uploads
    // resume only when both are reset.
    struct Done {
        bool& flag;
        ~Done() {
            flag = false;
            LocalDb::endRecovery();
        }
    } done{m_recovering};
    const QString file = LocalDb::filePath();
    // The file has to be closed before the worker starts on it.
    LocalDb::closeForRecovery();
    Q_EMIT recoveryProgress(0, 0);
    // Made before the await (GCC 12 destroys a lambda's captures in a co_await expression twice).
    QFuture<db::Recovery> work = QtConcurrent::run(&recoverOnWorker, file, QPointer<Session>(this));
    const db::Recovery found = co_await work;
    // Cleared before the file is opened again, so that damage met in the new file can be reported
    // anew.
    m_damaged = false;
    // Ended here already, because the open and the write below need the file back in normal use;
    // the guard's later call covers the paths that throw.
    LocalDb::endRecovery();
    LocalDb::open();
    LocalDb::setJson(QString::fromLatin1(kRecoveredKey), found.toJson());
}

// Puts the sales kept in the journal beside the local file into the outbox. The journal is cleared
// only after the replay has returned: when the replay throws, the entries are still there for
// another attempt.
void Session::replayJournal() {
    const QString journal = SaleJournal::pathFor(LocalDb::filePath());
    const std::vector<Json> entries = SaleJournal::read(journal);
    if (!entries.empty())
        outbox::replayJournal(LocalDb::open(), entries);
    SaleJournal::clear(journal);
    m_journalHeld = false;
}

void Session::fileDamaged() {
    // The exchange lets only the first report through, so many failing statements queue one
    // recovery.
    if (m_damaged.exchange(true))
        return;
    // Queued, so the recovery starts from the event loop and does not close the file underneath
    // the statement that reported the damage.
    QMetaObject::invokeMethod(
        this, [this] { recoverLocalFile(); }, Qt::QueuedConnection);
}

// Started without anyone awaiting it, so it handles its own errors. The journal is replayed before
// the waiting sales are counted and listeners are told, so they see the file with those sales in
// it.
QCoro::Task<void> Session::recoverLocalFile() {
    // A recovery that ran meanwhile (the start's) has mended what the statement met.
    if (m_recovering || !m_damaged)
        co_return;
    try {
        co_await runRecovery();
        replayJournal();
        countWaiting();
        notify();
        Q_EMIT recovered();
        if (signedIn())
            startSync();
    } catch (const std::exception& e) {
        qWarning("recovering the local file failed: %s", e.what());
    } catch (...) {
    }
}

// Builds the note from the record that runRecovery() stored, so it survives a restart until
// dismissed. With 3 sent, 2 unsent and 1 unreadable it says 5 sales were recovered, 3 already with
// the server and 2 not yet sent, and that 1 could not be read. A failed read of the file gives no
// note.
std::optional<QString> Session::recoveryNote() const {
    std::optional<QString> stored;
    try {
        stored = LocalDb::get(QString::fromLatin1(kRecoveredKey));
    } catch (...) {
        return std::nullopt;
    }
    if (!stored)
        return std::nullopt;
    const db::Recovery r = db::Recovery::fromJson(LocalDb::jsonOf(stored));
    const QString folder = QDir::toNativeSeparators(QFileInfo(r.keptPath).absolutePath());
    QString text = QStringLiteral(
        "This till's sales file was damaged (a power cut or a disk fault can do that). Corvane "
        "kept it aside and made a new one from what it still held.\n\n");
    text += QStringLiteral(
                "Recovered: %1, of which %2 already with the server and %3 not yet "
                "sent. Those are sent now, each once, like any other sale.")
                .arg(sales(r.sent + r.unsent), number(r.sent), number(r.unsent));
    if (r.unreadable > 0)
        text += QStringLiteral(
                    "\n\n%1 could not be read. Check them against your paper "
                    "records or the receipts you printed.")
                    .arg(sales(r.unreadable));
    else
        text += QStringLiteral("\n\nNo sale was lost.");
    text += QStringLiteral(
                "\n\nProducts and customers are being fetched again; you can go on "
                "selling now. For Corvane support, the damaged file is kept in %1.")
                .arg(folder);
    return text;
}

void Session::dismissRecoveryNote() {
    // A failure here only means that the note is shown again.
    try {
        LocalDb::set(QString::fromLatin1(kRecoveredKey), std::nullopt);
    } catch (...) {
    }
}

// Recovers at most once for damage met while restoring: a second failure of restore() goes to the
// caller, as does an error that is not damage.
QCoro::Task<void> Session::load() {
    co_await openLocalFile();
    bool damaged = false;
    try {
        co_await restore();
    } catch (const db::Error& e) {
        if (!db::isDamage(e))
            throw;
        damaged = true;
    }
    if (!damaged)
        co_return;
    // The file was damaged where the start read it: recovered, and read again.
    co_await runRecovery();
    replayJournal();
    co_await restore();
}

// Can run twice in one start, when the first run met damage, so each step either finds its stored
// value or makes it again, and an existing client is updated rather than replaced.
QCoro::Task<void> Session::restore() {
    std::optional<QString> id = LocalDb::get(QStringLiteral("device_id"));
    if (!id || id->isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        LocalDb::set(QStringLiteral("device_id"), id);
    }
    m_deviceUid = *id;

    std::optional<QString> token = co_await readStoredToken();
    const QString legacyKey = QStringLiteral("token");
    // Moves a token from the local file to the protected store. A token already in the protected
    // store wins, and the old copy is then just erased. When the write fails, the old token still
    // serves this run and the move is tried again at the next start.
    if (const std::optional<QString> legacy = LocalDb::get(legacyKey)) {
        bool moved = true;
        if (!token && !legacy->isEmpty()) {
            token = legacy;
            try {
                const QString key = QString::fromLatin1(kTokenKey);
                co_await m_platform.secureStore.write(key, *legacy);
            } catch (...) {
                // Keep the old copy until the protected store takes it.
                moved = false;
            }
        }
        // Erased, not only deleted: the old copy must not stay readable in the file. On the
        // worker: what it costs never holds up the start.
        if (moved) {
            QCoro::Task<void> erasing = db::eraseSecret(legacyKey);
            co_await std::move(erasing);
        }
    }

    std::optional<QString> server = nonEmpty(LocalDb::get(QStringLiteral("server")));
    // Without a stored server, the address comes from the token and is stored, so later starts
    // read it directly. The default server is used when that gives nothing too, but is not stored.
    if (!server && token) {
        server = issuer(*token);
        if (server)
            LocalDb::set(QStringLiteral("server"), server);
    }
    const std::optional<QString> warehouse = LocalDb::get(QStringLiteral("warehouse"));
    const QString address = server ? *server : QString::fromLatin1(Api::kDefaultServer);

    if (!m_api) {
        m_api = std::make_unique<Api>(address, token, warehouse, m_deviceUid,
                                      [this] { return renewToken(); });
    } else {
        // The client object stays the same, so references handed out by api() remain valid.
        m_api->setServer(address);
        m_api->setToken(token);
        m_api->setWarehouse(warehouse);
        m_api->setDeviceId(m_deviceUid);
    }

    m_user = LocalDb::getJson(QStringLiteral("user"));
    // The stored bootstrap data can be large: read on a worker thread then.
    const std::optional<QString> boot = LocalDb::get(QStringLiteral("boot"));
    if (boot && boot->size() > Api::kInlineReplyBytes)
        m_boot = co_await QtConcurrent::run(&LocalDb::jsonOf, boot);
    else
        m_boot = LocalDb::jsonOf(boot);
    const Json* name = memberOf(m_user, "name");
    m_cashier =
        name && name->is_string() ? QString::fromStdString(name->get<std::string>()) : QString();
    m_cashierSwitched = false;

    countWaiting();
    if (signedIn())
        start();
}

// Reads the server address from the "iss" claim in the middle part of a three-part token. Gives
// nothing, and never throws, when the token has another form or names a host outside the default
// server's domain.
std::optional<QString> Session::issuer(const QString& token) {
    try {
        const QStringList parts = token.split(QLatin1Char('.'));
        if (parts.size() != 3)
            return std::nullopt;
        QByteArray middle = parts[1].toUtf8();
        // Base64url tokens come without padding. A remainder of 1 cannot occur in valid base64, so
        // 21 characters are refused, while 22 get two "=" and become 24.
        if (middle.size() % 4 == 1)
            return std::nullopt;
        while (middle.size() % 4 != 0)
            middle.append('=');
        const auto decoded = QByteArray::fromBase64Encoding(
            middle, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        const QByteArray& bytes = *decoded;
        const Json claims =
            Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
        if (claims.is_discarded() || !claims.is_object())
            return std::nullopt;
        const Json* iss = memberOf(claims, "iss");
        const QString text = iss ? anyText(*iss) : QString();
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https"))
            return std::nullopt;
        const QString host = url.host();
        const QString ours = QUrl(QString::fromLatin1(Api::kDefaultServer)).host();
        if (host.isEmpty() || ours.isEmpty())
            return std::nullopt;
        // The leading dot demands a true subdomain: a host whose name merely ends in the same
        // letters does not match.
        if (host != ours && !host.endsWith(QLatin1Char('.') + ours))
            return std::nullopt;
        // Rebuilt from the host alone, so a port, path or user name in the claim is dropped.
        return QStringLiteral("https://") + host;
    } catch (...) {
        return std::nullopt;
    }
}

// ---- Getters ----

QString Session::shopName() const {
    const Json* warehouse = mapMember(m_boot, "warehouse", "warehouse");
    if (auto n = textMember(warehouse, "name", "warehouse.name"))
        return *n;
    const Json* company = mapMember(m_boot, "company", "company");
    if (auto n = textMember(company, "name", "company.name"))
        return *n;
    return QStringLiteral("Shop");
}

QString Session::symbol() const {
    const Json* company = mapMember(m_boot, "company", "company");
    const Json* currency = company ? mapMember(*company, "currency", "company.currency") : nullptr;
    if (auto s = textMember(currency, "symbol", "company.currency.symbol"))
        return *s;
    return QStringLiteral("GH₵");
}

QString Session::currencyCode() const {
    const Json* company = mapMember(m_boot, "company", "company");
    const Json* currency = company ? mapMember(*company, "currency", "company.currency") : nullptr;
    if (auto s = textMember(currency, "code", "company.currency.code"))
        return *s;
    return QStringLiteral("GHS");
}

// Takes the code as a number or a text, so 233 and "233" give the same result.
QString Session::dial() const {
    const Json* company = mapMember(m_boot, "company", "company");
    const Json* d = company ? memberOf(*company, "dial") : nullptr;
    return d ? anyText(*d) : QStringLiteral("233");
}

bool Session::inGhana() const {
    const Json* company = mapMember(m_boot, "company", "company");
    const Json* c = company ? memberOf(*company, "country") : nullptr;
    return (c ? anyText(*c) : QStringLiteral("GH")) == QLatin1String("GH");
}

Json Session::paymentModes() const {
    const Json* modes = listMember(m_boot, "payment_modes", "payment_modes");
    return modes ? *modes : Json::array();
}

Json Session::branches() const {
    const Json* list = listMember(m_boot, "warehouses", "warehouses");
    if (!list)
        return Json::array();
    // Checked as a whole before returning, so callers can rely on every entry being an object.
    for (const Json& item : *list)
        if (!item.is_object())
            wrongType("warehouses");
    return *list;
}

QStringList Session::perms() const {
    const Json* me = mapMember(m_boot, "me", "me");
    const Json* list = me ? listMember(*me, "perms", "me.perms") : nullptr;
    QStringList out;
    if (list)
        for (const Json& p : *list)
            out.append(anyText(p));
    return out;
}

// Only a real JSON true counts; 1 or "true" does not make an owner.
bool Session::isOwner() const {
    const Json* me = mapMember(m_boot, "me", "me");
    const Json* admin = me ? memberOf(*me, "is_admin") : nullptr;
    return admin && admin->is_boolean() && admin->get<bool>();
}

bool Session::hasBackOffice() const {
    return isOwner() || !perms().isEmpty();
}

// The owner passes without a look at the list, and an "admin" entry in it grants every permission.
bool Session::can(const QString& permission) const {
    if (isOwner())
        return true;
    const QStringList p = perms();
    return p.contains(QStringLiteral("admin")) || p.contains(permission);
}

bool Session::hasFeature(const QString& feature) const {
    const Json* list = listMember(m_boot, "features", "features");
    if (!list)
        return false;
    const std::string name = feature.toStdString();
    // Entries that are not texts are skipped, not treated as an error.
    for (const Json& f : *list)
        if (f.is_string() && f.get<std::string>() == name)
            return true;
    return false;
}

std::optional<Json> Session::walkIn() const {
    const Json* w = mapMember(m_boot, "walk_in_customer", "walk_in_customer");
    if (!w)
        return std::nullopt;
    return *w;
}

// A token alone is not enough: without a warehouse the client counts as signed out, and restore()
// does not start the session.
bool Session::signedIn() const {
    return m_api && m_api->token() && m_api->warehouse();
}

std::vector<std::unique_ptr<Api>>& Session::retiredClients() {
    static std::vector<std::unique_ptr<Api>> retired;
    return retired;
}

// The reset comes first because it moves the current client into the retired list, which is then
// emptied. No request may still be on its way, since it would resume into a destroyed client.
void Session::releaseClientsForTesting() {
    resetForTesting();
    retiredClients().clear();
}

void Session::resetForTesting() {
    nextAccount();
    nextBranch();
    // A new counter rather than a zeroed one, so a hold that still shares the old counter cannot
    // change the count of the next session.
    m_cycleHolds = std::make_shared<int>(0);
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_timer = nullptr;
    // Requests of the old client may still be on their way back; they resume into a client
    // that still exists (kept until the end of the run) rather than into freed memory.
    if (m_api)
        retiredClients().push_back(std::move(m_api));
    m_user = Json::object();
    m_boot = Json::object();
    m_deviceUid.clear();
    m_online = true;
    m_syncing = false;
    m_waiting = 0;
    m_lastError.reset();
    m_lastSync.reset();
    m_cashier.clear();
    m_cashierSwitched = false;
    m_slow = false;
    m_expired = false;
    m_reauthenticating = false;
}
