#include "core/store/db.h"

#include "core/failures.h"
#include "core/net/json_reader.h"
#include "core/store/db_pages.h"
#include "core/store/db_reader.h"
#include "core/store/db_recovery.h"
#include "core/store/outbox.h"
#include "core/store/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

namespace db {

namespace {

std::function<void()>& damageHandler() {
    static std::function<void()> handler;
    return handler;
}

void noteDamage(int rc) {
    const int primary = rc & 0xff;
    if ((primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) && damageHandler())
        damageHandler()();
}

std::string message(sqlite3* db, int rc, const char* what) {
    std::string text = what;
    text += ": ";
    text += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return text;
}

// The file's one write turn. A connection that shares its writes holds it from the start of
// a write (a write statement outside a transaction, or the BEGIN of one) until the file is
// back in autocommit; a First writer is let in ahead of every Slices writer that waits.
struct Turn {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    int firstWaiting = 0;
    std::atomic<int> firstAsking{0};
    std::atomic<std::int64_t> longestFirstWaitUs{0};
    // When a First writer last asked, in the steady clock's milliseconds (0: never).
    std::atomic<std::int64_t> lastFirstAskMs{0};
};

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Never destroyed: connections held by other objects of static life close after it.
Turn& turn() {
    static Turn* t = new Turn;
    return *t;
}

struct Sharer {
    sqlite3* handle;
    WriteTurn kind;
    bool holds;  // touched only by the thread that uses the connection
};

std::mutex g_sharersMutex;
std::list<Sharer>& sharers() {
    static auto* all = new std::list<Sharer>;
    return *all;
}

Sharer* sharerOf(sqlite3* handle) {
    std::lock_guard<std::mutex> lock(g_sharersMutex);
    for (Sharer& s : sharers())
        if (s.handle == handle)
            return &s;
    return nullptr;
}

void takeTurn(Sharer& s) {
    if (s.holds)
        return;
    Turn& t = turn();
    if (s.kind == WriteTurn::First) {
        const auto asked = std::chrono::steady_clock::now();
        t.lastFirstAskMs = std::max<std::int64_t>(1, steadyMs());
        ++t.firstAsking;
        {
            std::unique_lock<std::mutex> lock(t.mutex);
            ++t.firstWaiting;
            t.changed.wait(lock, [&t] { return !t.held; });
            --t.firstWaiting;
            t.held = true;
        }
        --t.firstAsking;
        const std::int64_t waited = std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - asked)
                                        .count();
        std::int64_t longest = t.longestFirstWaitUs.load();
        while (waited > longest && !t.longestFirstWaitUs.compare_exchange_weak(longest, waited)) {
        }
    } else {
        std::unique_lock<std::mutex> lock(t.mutex);
        t.changed.wait(lock, [&t] { return !t.held && t.firstWaiting == 0; });
        t.held = true;
    }
    s.holds = true;
}

void giveTurn(Sharer& s) {
    if (!s.holds)
        return;
    s.holds = false;
    Turn& t = turn();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.held = false;
    }
    t.changed.notify_all();
}

// Gives the turn back once the connection has no transaction open any more.
void giveTurnWhenDone(sqlite3* handle, Sharer* s) {
    if (s && s->holds && sqlite3_get_autocommit(handle))
        giveTurn(*s);
}

}  // namespace

void setDamageHandler(std::function<void()> handler) {
    damageHandler() = std::move(handler);
}

bool firstWriterWaiting() {
    return turn().firstAsking.load(std::memory_order_relaxed) > 0;
}

std::chrono::milliseconds sinceFirstWriterAsked() {
    const std::int64_t last = turn().lastFirstAskMs.load();
    if (last == 0)
        return std::chrono::milliseconds::max();
    return std::chrono::milliseconds(std::max<std::int64_t>(0, steadyMs() - last));
}

std::int64_t longestFirstWaitUs() {
    return turn().longestFirstWaitUs.load();
}

void resetLongestFirstWait() {
    turn().longestFirstWaitUs = 0;
}

Value::Value(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            break;
        case Json::value_t::boolean:
            m_v = std::int64_t(j.get<bool>() ? 1 : 0);
            break;
        case Json::value_t::number_integer:
            m_v = j.get<std::int64_t>();
            break;
        case Json::value_t::number_unsigned:
            m_v = std::int64_t(j.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            m_v = j.get<double>();
            break;
        case Json::value_t::string:
            m_v = j.get_ref<const std::string&>();
            break;
        default:
            m_v = j.dump();
            break;
    }
}

// ---- Statement ----

Statement::Statement(sqlite3* db, std::string_view sql) {
    if (!db)
        throw Error("The database is not open", SQLITE_MISUSE);
    const int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = message(db, rc, "Could not prepare a statement");
        noteDamage(rc);
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw Error(text, rc);
    }
    if (!m_stmt)
        throw Error("Empty SQL statement", SQLITE_MISUSE);
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement::Statement(Statement&& other) noexcept : m_stmt(other.m_stmt) {
    other.m_stmt = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

void Statement::fail(int rc, const char* what) const {
    throw Error(message(m_stmt ? sqlite3_db_handle(m_stmt) : nullptr, rc, what), rc);
}

Statement& Statement::bind(int index, const Value& value) {
    if (!m_stmt)
        throw Error("No statement", SQLITE_MISUSE);
    int rc = SQLITE_OK;
    const auto& v = value.get();
    if (std::holds_alternative<std::monostate>(v)) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        rc = sqlite3_bind_int64(m_stmt, index, *i);
    } else if (const auto* d = std::get_if<double>(&v)) {
        rc = sqlite3_bind_double(m_stmt, index, *d);
    } else if (const auto* s = std::get_if<QString>(&v)) {
        const QByteArray utf8 = s->toUtf8();
        rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    } else if (const auto* t = std::get_if<std::string>(&v)) {
        rc = sqlite3_bind_text(m_stmt, index, t->data(), int(t->size()), SQLITE_TRANSIENT);
    } else if (const auto* b = std::get_if<QByteArray>(&v)) {
        rc = sqlite3_bind_blob(m_stmt, index, b->constData(), int(b->size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        fail(rc, "Could not bind a value");
    return *this;
}

Statement& Statement::bindView(int index, const Value& value) {
    if (!m_stmt)
        throw Error("No statement", SQLITE_MISUSE);
    const auto& v = value.get();
    int rc = SQLITE_OK;
    if (const auto* t = std::get_if<std::string>(&v))
        rc = sqlite3_bind_text(m_stmt, index, t->data(), int(t->size()), SQLITE_STATIC);
    else if (const auto* b = std::get_if<QByteArray>(&v))
        rc = sqlite3_bind_blob(m_stmt, index, b->constData(), int(b->size()), SQLITE_STATIC);
    else
        return bind(index, value);
    if (rc != SQLITE_OK)
        fail(rc, "Could not bind a value");
    return *this;
}

Statement& Statement::bindList(const std::vector<Value>& values) {
    for (size_t i = 0; i < values.size(); ++i)
        bind(int(i + 1), values[i]);
    return *this;
}

int Statement::parameterCount() const {
    return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0;
}

bool Statement::step() {
    if (!m_stmt)
        throw Error("No statement", SQLITE_MISUSE);
    sqlite3* handle = sqlite3_db_handle(m_stmt);
    // A write outside a transaction takes the write turn for its own span; inside one, the
    // BEGIN took it.
    Sharer* sharer = nullptr;
    if (sqlite3_get_autocommit(handle) && !sqlite3_stmt_readonly(m_stmt) &&
        (sharer = sharerOf(handle)) != nullptr)
        takeTurn(*sharer);
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        giveTurnWhenDone(handle, sharer);
        return false;
    }
    // Leave the statement usable for the next attempt.
    std::string text = message(handle, rc, "Database statement failed");
    const int system = sqlite3_system_errno(handle);
    sqlite3_reset(m_stmt);
    giveTurnWhenDone(handle, sharer);
    noteDamage(rc);
    throw Error(text, rc, system);
}

int Statement::exec() {
    while (step()) {
    }
    const int changed = sqlite3_changes(sqlite3_db_handle(m_stmt));
    reset();
    return changed;
}

void Statement::reset() {
    if (!m_stmt)
        return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const {
    return m_stmt ? sqlite3_column_count(m_stmt) : 0;
}

QString Statement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

std::string_view Statement::utf8(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!text)
        return {};
    return {text, size_t(sqlite3_column_bytes(m_stmt, column))};
}

QString Statement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? QString::fromUtf8(p, n) : QString();
}

std::optional<QString> Statement::optText(int column) const {
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<double> Statement::optReal(int column) const {
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

QByteArray Statement::blob(int column) const {
    const void* p = sqlite3_column_blob(m_stmt, column);
    const int n = sqlite3_column_bytes(m_stmt, column);
    return p ? QByteArray(static_cast<const char*>(p), n) : QByteArray();
}

Json Statement::value(int column) const {
    switch (sqlite3_column_type(m_stmt, column)) {
        case SQLITE_INTEGER:
            return Json(std::int64_t(sqlite3_column_int64(m_stmt, column)));
        case SQLITE_FLOAT:
            return Json(sqlite3_column_double(m_stmt, column));
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
            const int n = sqlite3_column_bytes(m_stmt, column);
            return Json(std::string(p, size_t(n)));
        }
        case SQLITE_BLOB:
            return Json(blob(column).toBase64().toStdString());
        default:
            return Json();
    }
}

Json Statement::row() const {
    Json out = Json::object();
    const int n = columnCount();
    for (int c = 0; c < n; ++c)
        out[sqlite3_column_name(m_stmt, c)] = value(c);
    return out;
}

// ---- Database ----

Database::~Database() {
    close();
}

Database::Database(Database&& other) noexcept : m_db(other.m_db), m_path(std::move(other.m_path)) {
    other.m_db = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        m_db = other.m_db;
        m_path = std::move(other.m_path);
        other.m_db = nullptr;
    }
    return *this;
}

void Database::open(const QString& path, bool checkpointOnClose) {
    openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, checkpointOnClose);
}

void Database::allowCheckpointOnClose() {
    if (m_db)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
}

void Database::keepLogOnClose() {
    if (m_db)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Database::openReadOnly(const QString& path) {
    openWith(path, SQLITE_OPEN_READONLY);
}

void Database::openWith(const QString& path, int flags, bool checkpointOnClose) {
    // SQLite's memory statistics take a global lock around every allocation; nothing here
    // reads them. This only takes effect before SQLite's first use in the process.
    static const int noStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)noStatistics;
    close();
    sqlite3* handle = nullptr;
    const QByteArray file = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(file.constData(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = "Could not open the local database at " + path.toStdString() + ": " +
                           (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        const int system = handle ? sqlite3_system_errno(handle) : 0;
        sqlite3_close(handle);
        throw Error(text, rc, system);
    }
    m_db = handle;
    m_path = path;
    if (!checkpointOnClose)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_extended_result_codes(m_db, 1);
    // Another process holding a write lock briefly should not fail a statement at once.
    sqlite3_busy_timeout(m_db, 5000);
    try {
        // Reading the schema fails here, not later, when the file is not a database.
        exec("PRAGMA foreign_keys = OFF");
        (void)userVersion();
    } catch (...) {
        close();
        throw;
    }
}

void Database::close() {
    if (m_db) {
        shareWrites(WriteTurn::Unshared);
        sqlite3_close_v2(m_db);
    }
    m_db = nullptr;
}

void Database::shareWrites(WriteTurn kind) {
    if (!m_db)
        throw Error("The database is not open", SQLITE_MISUSE);
    std::lock_guard<std::mutex> lock(g_sharersMutex);
    auto& all = sharers();
    auto it =
        std::find_if(all.begin(), all.end(), [this](const Sharer& s) { return s.handle == m_db; });
    if (it != all.end()) {
        if (it->holds) {
            // Closed amid a write: SQLite rolls it back, and the turn is free again.
            Turn& t = turn();
            {
                std::lock_guard<std::mutex> turnLock(t.mutex);
                t.held = false;
            }
            t.changed.notify_all();
        }
        all.erase(it);
    }
    if (kind != WriteTurn::Unshared)
        all.push_back(Sharer{m_db, kind, false});
}

void Database::exec(std::string_view sql) {
    if (!m_db)
        throw Error("The database is not open", SQLITE_MISUSE);
    const std::string text(sql);
    // Fixed text that may write (a PRAGMA, a BEGIN, a DELETE): it takes the write turn, held
    // on while a transaction it began stays open.
    Sharer* sharer = sqlite3_get_autocommit(m_db) ? sharerOf(m_db) : nullptr;
    if (sharer)
        takeTurn(*sharer);
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &err);
    if (!sharer && sqlite3_get_autocommit(m_db))
        sharer = sharerOf(m_db);
    giveTurnWhenDone(m_db, sharer);
    if (rc != SQLITE_OK) {
        std::string msg =
            std::string("Database statement failed: ") + (err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
        noteDamage(rc);
        throw Error(msg, rc, sqlite3_system_errno(m_db));
    }
}

void Database::checkpointPassive() {
    if (m_db)
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

Statement Database::prepare(std::string_view sql) {
    return Statement(m_db, sql);
}

int Database::execute(std::string_view sql, const std::vector<Value>& params) {
    Statement st = prepare(sql);
    st.bindList(params);
    return st.exec();
}

std::vector<Json> Database::query(std::string_view sql, const std::vector<Value>& params) {
    Statement st = prepare(sql);
    st.bindList(params);
    std::vector<Json> rows;
    while (st.step())
        rows.push_back(st.row());
    return rows;
}

std::optional<Json> Database::queryOne(std::string_view sql, const std::vector<Value>& params) {
    Statement st = prepare(sql);
    st.bindList(params);
    if (!st.step())
        return std::nullopt;
    return st.row();
}

Json Database::scalar(std::string_view sql, const std::vector<Value>& params) {
    Statement st = prepare(sql);
    st.bindList(params);
    if (!st.step() || st.columnCount() == 0)
        return Json();
    return st.value(0);
}

std::int64_t Database::count(std::string_view sql, const std::vector<Value>& params) {
    Statement st = prepare(sql);
    st.bindList(params);
    if (!st.step() || st.columnCount() == 0 || st.isNull(0))
        return 0;
    return st.int64(0);
}

int Database::userVersion() {
    return int(count("PRAGMA user_version"));
}

void Database::setUserVersion(int version) {
    // PRAGMA takes no bound parameters; the number is ours, not outside input.
    exec("PRAGMA user_version = " + std::to_string(version));
}

std::int64_t Database::lastInsertRowId() const {
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Database::changes() const {
    return m_db ? sqlite3_changes(m_db) : 0;
}

bool Database::inTransaction() const {
    return m_db && !sqlite3_get_autocommit(m_db);
}

std::vector<QString> Database::columns(std::string_view table) {
    std::vector<QString> out;
    Statement st = prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    st.bind(1, QString::fromUtf8(table.data(), int(table.size())));
    while (st.step())
        out.push_back(st.text(0));
    return out;
}

// ---- Transaction ----

Transaction::Transaction(Database& db) : m_db(db) {
    if (db.inTransaction()) {
        static int counter = 0;
        m_savepoint = "sp" + std::to_string(++counter);
        m_db.exec("SAVEPOINT " + m_savepoint);
    } else {
        m_db.exec("BEGIN IMMEDIATE");
    }
}

Transaction::~Transaction() {
    if (!m_active)
        return;
    try {
        rollback();
    } catch (...) {
        // A failed rollback leaves nothing more to undo here.
        logLetGo("rolling back a transaction");
    }
}

void Transaction::commit() {
    if (!m_active)
        return;
    m_db.exec(m_savepoint.empty() ? std::string("COMMIT") : "RELEASE " + m_savepoint);
    m_active = false;
}

void Transaction::rollback() {
    if (!m_active)
        return;
    m_active = false;
    if (m_savepoint.empty()) {
        if (m_db.inTransaction())
            m_db.exec("ROLLBACK");
    } else {
        m_db.exec("ROLLBACK TO " + m_savepoint);
        m_db.exec("RELEASE " + m_savepoint);
    }
}

}  // namespace db

// ---- LocalDb ----

namespace {

std::unique_ptr<db::Database>& connection() {
    static std::unique_ptr<db::Database> db;
    return db;
}

const char* const kProductsTable =
    "CREATE TABLE products (xid TEXT PRIMARY KEY, name TEXT, item_code TEXT, image_url TEXT, "
    "product_type TEXT, category TEXT, unit TEXT, unit_xid TEXT, tax TEXT, tax_rate REAL, "
    "tax_type TEXT, price REAL, wholesale_price REAL, wholesale_qty REAL, stock REAL, "
    "track_serial INTEGER, updated_at TEXT, low_alert REAL, parent_xid TEXT, expiry_date TEXT, "
    "expired_qty REAL)";
const char* const kCustomersTable =
    "CREATE TABLE customers (xid TEXT PRIMARY KEY, name TEXT, phone TEXT, walk_in INTEGER, "
    "credit_limit REAL, due REAL)";

const char* const kCreate[] = {
    "CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT)",
    kProductsTable,
    "CREATE INDEX products_code ON products(item_code)",
    kCustomersTable,
    outbox::kCreateTable,
};

void upgrade(db::Database& d, int from) {
    if (from < 2)
        d.exec("ALTER TABLE products ADD COLUMN low_alert REAL");
    if (from < 3) {
        d.exec("ALTER TABLE products ADD COLUMN parent_xid TEXT");
        d.exec("ALTER TABLE products ADD COLUMN expiry_date TEXT");
        d.exec("ALTER TABLE products ADD COLUMN expired_qty REAL");
        // The new columns are empty for every stored product: fetch the whole catalogue again.
        d.execute("DELETE FROM kv WHERE k = ?", {"catalog_since"});
    }
    outbox::upgradeTable(d, from);
}

// The indexes the screens read by, on any version: only indexes beside the tables of the
// schema version, which stay as they are. In the order they are made when a file that an older
// version left gets them after the start: the outbox's (outbox::kReadPaths) first, then
//  - products_name, products_category: the till's products in name order (with the code beside
//    it, so that a search can skip what does not match without reading the row) and its
//    category list: what the database answers at start, while the till's own index of the
//    products is built, without a read of the whole table.
const char* const kProductsName =
    "CREATE INDEX IF NOT EXISTS products_name ON products(name, item_code)";
const char* const kProductsCategory =
    "CREATE INDEX IF NOT EXISTS products_category ON products(category)";
const char* const kProductReadPaths[] = {
    kProductsName,
    kProductsCategory,
};
const char* const kProductReadPathNames[] = {"products_name", "products_category"};

std::vector<const char*> allReadPaths() {
    std::vector<const char*> all(std::begin(outbox::kReadPaths), std::end(outbox::kReadPaths));
    all.insert(all.end(), std::begin(kProductReadPaths), std::end(kProductReadPaths));
    return all;
}

std::vector<const char*> allReadPathNames() {
    std::vector<const char*> all(std::begin(outbox::kReadPathNames),
                                 std::end(outbox::kReadPathNames));
    all.insert(all.end(), std::begin(kProductReadPathNames), std::end(kProductReadPathNames));
    return all;
}

void migrateTables(db::Database& d, int version) {
    if (version == 0) {
        for (const char* sql : kCreate)
            d.exec(sql);
    } else if (version < LocalDb::kSchemaVersion) {
        upgrade(d, version);
    }
    if (version != LocalDb::kSchemaVersion)
        d.setUserVersion(LocalDb::kSchemaVersion);
}

bool missingReadPaths(db::Database& d) {
    for (const char* name : allReadPathNames())
        if (d.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?",
                    {name}) == 0)
            return true;
    return false;
}

void laterVersionCheck(int version) {
    if (version > LocalDb::kSchemaVersion)
        throw db::LaterVersion(
            "This till's sales file was written by a later version of Corvane (its version " +
                std::to_string(version) +
                "). Install that version of Corvane again and start it: it knows this file. "
                "This version has changed nothing in it.",
            version);
}

}  // namespace

void LocalDb::migrate(db::Database& d) {
    // Read before any lock or write: a later version's file is left exactly as it is.
    laterVersionCheck(d.userVersion());
    db::Transaction tx(d);
    const int version = d.userVersion();
    laterVersionCheck(version);
    migrateTables(d, version);
    for (const char* sql : allReadPaths())
        d.exec(sql);
    outbox::addReceiptSearch(d);
    tx.commit();
}

bool LocalDb::migrateForStart(db::Database& d) {
    // Read before any lock or write: a later version's file is left exactly as it is.
    laterVersionCheck(d.userVersion());
    db::Transaction tx(d);
    const int version = d.userVersion();
    laterVersionCheck(version);
    migrateTables(d, version);
    // A new file's tables are empty: their indexes cost nothing. A file that an older version
    // left may hold a shop's years: its indexes are made on the worker after the start.
    const bool later = version != 0 && missingReadPaths(d);
    if (!later)
        for (const char* sql : allReadPaths())
            d.exec(sql);
    outbox::addReceiptSearch(d);
    tx.commit();
    return later;
}

std::vector<std::string> LocalDb::readPaths() {
    const std::vector<const char*> all = allReadPaths();
    return {all.begin(), all.end()};
}

const char* LocalDb::tableStatement(std::string_view table) {
    if (table == "products")
        return kProductsTable;
    if (table == "customers")
        return kCustomersTable;
    throw db::Error("Not a mirror's table", SQLITE_MISUSE);
}

std::vector<LocalDb::Index> LocalDb::indexesOf(std::string_view table) {
    if (table == "products")
        return {
            {"products_code", "CREATE INDEX IF NOT EXISTS products_code ON products(item_code)"},
            {"products_name", kProductsName},
            {"products_category", kProductsCategory}};
    if (table == "customers")
        return {};
    throw db::Error("Not a mirror's table", SQLITE_MISUSE);
}

void LocalDb::createTables(db::Database& d) {
    for (const char* sql : kCreate)
        d.exec(sql);
    d.setUserVersion(kSchemaVersion);
}

std::optional<QString> LocalDb::plainReason(const QString& file, const db::Error& e) {
    const QFileInfo info(file);
    const QString where = QDir::toNativeSeparators(info.absolutePath());
    const QString name = QDir::toNativeSeparators(info.absoluteFilePath());
    const int primary = e.code() & 0xff;
    if (info.isDir())
        return QStringLiteral(
                   "A folder named %1 is where Corvane keeps its sales (%2). Move that folder "
                   "somewhere else (nothing in it is Corvane's), then start Corvane again.")
            .arg(info.fileName(), name);
    if (primary == SQLITE_FULL || e.systemError() == ENOSPC)
        return QStringLiteral(
                   "The disk is full: Corvane has no room to keep sales in %1. Free some space "
                   "(empty the bin, remove large files you do not need), then start Corvane "
                   "again. No sale has been deleted.")
            .arg(where);
    if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH ||
        (primary == SQLITE_CANTOPEN && info.exists() &&
         (!info.isReadable() || !info.isWritable())) ||
        e.systemError() == EACCES || e.systemError() == EPERM)
        return QStringLiteral(
                   "Corvane may not read or change its sales file %1. Ask whoever looks after "
                   "this computer to give your user the right to change it and its folder, "
                   "then start Corvane again. Nothing has been deleted.")
            .arg(name);
    return std::nullopt;
}

QString LocalDb::path() {
    return paths::appSupportFile(QString::fromLatin1(kFileName));
}

namespace {

bool& recoveryUnderWay() {
    static bool underWay = false;
    return underWay;
}

// SQLite's own threshold for copying the log into the file, in pages.
constexpr int kLogPagesBeforeCheckpoint = 1000;

int askWorkerToCheckpoint(void* database, sqlite3*, const char*, int pagesInLog) {
    if (pagesInLog >= kLogPagesBeforeCheckpoint)
        db::checkpointSoon(static_cast<db::Database*>(database)->path());
    return SQLITE_OK;
}

// The till's commits copy nothing into the file on the UI thread: one that finds the log past
// the threshold asks the worker to, after its current job, so the log stays bounded when only
// the till writes.
void leaveCheckpointsToTheWorker(db::Database& d) {
    sqlite3_wal_hook(d.handle(), askWorkerToCheckpoint, &d);
}

}  // namespace

db::Database& LocalDb::open() {
    if (connection() && connection()->isOpen())
        return *connection();
    // The file is being read and moved aside: nothing opens it meanwhile.
    if (recoveryUnderWay())
        throw db::Error("The local database is being recovered", SQLITE_BUSY);
    return openAt(filePath());
}

QString LocalDb::filePath() {
    const auto& c = connection();
    return c && !c->path().isEmpty() ? c->path() : path();
}

db::Database& LocalDb::openAt(const QString& file) {
    auto& c = connection();
    if (c && c->path() == file && c->isOpen())
        return *c;
    // The object stays when it is opened again (after a recovery): screens keep references.
    if (!c || c->path() != file)
        c = std::make_unique<db::Database>();
    openInto(*c, file);
    return *c;
}

void LocalDb::openInto(db::Database& d, const QString& file) {
    db::finishRecovery(file);
    // Read from the pages before SQLite opens the file: a later version's file gets no lock,
    // no log and no write, and a log whose committed frames SQLite would skip is damage.
    if (QFileInfo(file).isFile()) {
        const db::PageFile pages(file);
        if (const std::optional<std::int32_t> version = pages.userVersion())
            laterVersionCheck(*version);
        if (pages.walDamaged())
            throw db::Error(
                "The log beside the local database is damaged: database disk image "
                "is malformed",
                SQLITE_CORRUPT);
    }
    try {
        // The file holds PIN hashes, customers and every sale: the user's alone, and so are
        // the journal files SQLite makes beside it, which take its rights.
        paths::keepPrivate(file);
        // Until the file has been read as sound, closing it must not fold its log into it: a
        // damaged file is kept exactly as it was found.
        d.open(file, false);
        // The till's own writes: first in the file's write turn.
        d.shareWrites(db::WriteTurn::First);
        const bool indexLater = migrateForStart(d);
        // A write-ahead log: one sync per commit instead of several, and the catalogue
        // download may relax syncing for its pages without risking a damaged file
        // (Session::fullSync).
        d.exec("PRAGMA journal_mode = WAL");
        d.exec("PRAGMA synchronous = FULL");
        // 32 MB of page cache (SQLite's default is 2 MB): a large shop's catalogue and its
        // indexes stay in memory while a download replaces them, instead of being read back
        // page by page.
        d.exec("PRAGMA cache_size = -32768");
        d.allowCheckpointOnClose();
        // The file is read as sound: its log may be copied into it, on the worker.
        leaveCheckpointsToTheWorker(d);
        // An older file's missing indexes and the rows stored before the receipt search
        // existed are made on the worker, after the start (and after the log is on, which the
        // worker's writes need beside the till's).
        if (indexLater)
            db::startIndexing(file, readPaths());
        if (outbox::receiptSearchFilling(d))
            db::startFill(file);
        // A sign-out or branch switch that stopped half way: its tables set aside go now.
        if (db::asideLeft(d))
            db::startClearingAside(file);
    } catch (const db::LaterVersion&) {
        d.close();
        throw;
    } catch (const db::Error& e) {
        d.close();
        if (!db::isDamage(e))
            if (const std::optional<QString> reason = plainReason(file, e))
                throw db::Error(reason->toStdString(), e.code(), e.systemError());
        throw;
    }
}

void LocalDb::endRecovery() {
    recoveryUnderWay() = false;
}

void LocalDb::closeForRecovery() {
    recoveryUnderWay() = true;
    // The damaged file is kept as the till last saw it: its log is not folded into it.
    if (connection())
        connection()->keepLogOnClose();
    db::closeReader();
    if (connection())
        connection()->close();
}

void LocalDb::closeForTesting() {
    recoveryUnderWay() = false;
    db::closeReader();
    connection().reset();
}

std::optional<QString> LocalDb::get(const QString& key) {
    db::Statement st = open().prepare("SELECT v FROM kv WHERE k = ?");
    st.bind(1, key);
    if (!st.step())
        return std::nullopt;
    // A row holding NULL has no value either.
    return st.optText(0);
}

void LocalDb::set(const QString& key, const std::optional<QString>& value) {
    if (value)
        open().execute("INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)", {key, *value});
    else
        open().execute("DELETE FROM kv WHERE k = ?", {key});
}

namespace {

// Syncs the write-ahead log of a file on a thread of its own, one sync at a time. A sync asked
// for while another waits to start is the same sync: the one that starts later covers both.
class LogSyncer {
public:
    LogSyncer() {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
    }
    ~LogSyncer() { m_pool.waitForDone(); }

    void syncSoon(const QString& file) {
        if (m_waiting.exchange(true))
            return;
        const QByteArray log = QFile::encodeName(file + QStringLiteral("-wal"));
        m_pool.start([this, log] {
            // Writes committed from here on wait for the next sync.
            m_waiting = false;
            const int fd = ::open(log.constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                if (::fdatasync(fd) != 0)
                    qWarning("syncing the local file's log failed: %s", std::strerror(errno));
                ::close(fd);
            }
            ++m_done;
        });
    }
    int wait() {
        m_pool.waitForDone();
        return m_done;
    }

private:
    QThreadPool m_pool;
    std::atomic<bool> m_waiting{false};
    std::atomic<int> m_done{0};
};

LogSyncer& logSyncer() {
    static LogSyncer syncer;
    return syncer;
}

}  // namespace

void LocalDb::setSyncedLater(const QString& key, const QString& value) {
    db::Database& d = open();
    if (d.inTransaction()) {
        set(key, value);
        return;
    }
    // Only this commit goes unsynced: the setting is the connection's, and comes back at once
    // (it is not a write, so it does not take the write turn).
    sqlite3_exec(d.handle(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    try {
        d.execute("INSERT OR REPLACE INTO kv (k, v) VALUES (?, ?)", {key, value});
    } catch (...) {
        sqlite3_exec(d.handle(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(d.handle(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    logSyncer().syncSoon(d.path());
}

int LocalDb::waitForLogSyncs() {
    return logSyncer().wait();
}

LocalDb::Json LocalDb::getJson(const QString& key) {
    return jsonOf(get(key));
}

LocalDb::Json LocalDb::jsonOf(const std::optional<QString>& text) {
    if (!text)
        return Json::object();
    const QByteArray utf8 = text->toUtf8();
    jsonread::Result read =
        jsonread::read(utf8.constData(), std::size_t(utf8.size()), jsonread::kStoredLimits);
    if (read.status != jsonread::Status::Ok || !read.value.is_object())
        return Json::object();
    return std::move(read.value);
}

void LocalDb::setJson(const QString& key, const Json& map) {
    set(key, QString::fromStdString(map.dump()));
}

void LocalDb::wipe() {
    db::Database& d = open();
    db::Transaction tx(d);
    d.exec("DELETE FROM kv");
    d.exec("DELETE FROM products");
    d.exec("DELETE FROM customers");
    tx.commit();
}
