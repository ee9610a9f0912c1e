#pragma once
// A small RAII layer over the SQLite C API (Database, Statement, Transaction) and LocalDb, the
// till's one local database: the key-value table, the product and customer mirrors and the
// sales outbox. All synchronous, each Database on the thread that opened it: LocalDb is the UI
// thread's; what grows (outbox reads, catalogue writes) goes to the worker of db_reader.h, on
// connections of its own. SQL text is fixed and every outside value is a bound parameter.
//
// Batch inserts: open a Transaction, prepare the statement once, then for every row bind its
// values and call exec() (which steps and resets the statement for the next row):
//
//     db::Transaction tx(database);
//     db::Statement insert = database.prepare("INSERT OR REPLACE INTO t (a, b) VALUES (?, ?)");
//     for (const Row& r : rows) insert.bindAll(r.a, r.b).exec();
//     tx.commit();

#include <QByteArray>
#include <QString>

#include <corvane/json.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

using Json = nlohmann::ordered_json;

// Any failure of the database; what() is SQLite's own message with some context.
class Error : public std::runtime_error {
public:
    Error(const std::string& message, int code, int systemError = 0)
        : std::runtime_error(message), m_code(code), m_systemError(systemError) {}
    int code() const { return m_code; }
    // The system's error number behind a failure to open or to write (ENOSPC, EACCES), or 0.
    int systemError() const { return m_systemError; }

private:
    int m_code;
    int m_systemError;
};

// The file's schema version is above the one this program knows: a later version of the
// program wrote it. Nothing has been written to it.
class LaterVersion : public Error {
public:
    LaterVersion(const std::string& message, int version) : Error(message, 0), m_version(version) {}
    int version() const { return m_version; }

private:
    int m_version;
};

// Called, on the thread of the statement, each time SQLite answers that the file it reads is
// damaged or not a database; nothing by default. The handler must not throw.
void setDamageHandler(std::function<void()> handler);

// One value bound to a statement parameter. Nothing (nullptr, std::nullopt, an empty
// optional, a JSON null) binds SQL NULL; bool binds 0 or 1; a JSON array or object binds its
// JSON text. Standard strings and JSON text stay UTF-8 all the way to SQLite.
class Value {
public:
    using Variant =
        std::variant<std::monostate, std::int64_t, double, QString, QByteArray, std::string>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::nullopt_t) {}
    Value(bool b) : m_v(std::int64_t(b ? 1 : 0)) {}
    Value(int i) : m_v(std::int64_t(i)) {}
    Value(long i) : m_v(std::int64_t(i)) {}
    Value(long long i) : m_v(std::int64_t(i)) {}
    Value(unsigned u) : m_v(std::int64_t(u)) {}
    Value(double d) : m_v(d) {}
    Value(const QString& s) : m_v(s) {}
    Value(const char* s) : m_v(s ? std::string(s) : std::string()) {}
    Value(const std::string& s) : m_v(s) {}
    // Bytes are bound as a BLOB.
    Value(const QByteArray& blob) : m_v(blob) {}
    Value(const Json& j);
    template <typename T>
    Value(const std::optional<T>& o) {
        if (o)
            *this = Value(*o);
    }

    const Variant& get() const { return m_v; }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_v); }

private:
    Variant m_v;
};

class Database;

// How a connection to LocalDb's file takes part in its one write turn. Every connection that
// writes there shares its writes: it takes the turn from the start of a write (a write
// statement outside a transaction, a Transaction, fixed SQL text) until the file is back in
// autocommit, so that two writers never meet in SQLite and no write waits in its busy
// timeout or fails because the file is busy. The till's own writes (a sale, the open sales,
// settings, a sign-out) come First: they go ahead of every Slices writer that waits, and a
// long write (a catalogue page, the new indexes of an older file, the receipt search's fill)
// goes in short slices that end early once a First writer asks (firstWriterWaiting).
enum class WriteTurn { Unshared, First, Slices };

// Whether a First writer waits for the turn now: a slice ends at its next row.
bool firstWriterWaiting();
// How long ago a First writer last asked for the turn (a very long time when none has yet):
// work that cannot be cut into slices waits for a quiet file.
std::chrono::milliseconds sinceFirstWriterAsked();
// The longest a First writer waited for the turn since the last reset, in microseconds (for
// benches and reports; nothing decides by it).
std::int64_t longestFirstWaitUs();
void resetLongestFirstWait();

// A prepared statement. Move-only; finalised on destruction.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1.
    Statement& bind(int index, const Value& value);
    // Binds parameters 1, 2, ... in order.
    template <typename... A>
    Statement& bindAll(const A&... values) {
        int i = 0;
        (bind(++i, Value(values)), ...);
        return *this;
    }
    Statement& bindList(const std::vector<Value>& values);
    // As bind, but UTF-8 text and bytes are handed to SQLite without a copy: value must stay
    // alive and unchanged until the statement is reset (exec() resets it). For bulk inserts.
    Statement& bindView(int index, const Value& value);
    int parameterCount() const;

    // Runs one step: true when a row is ready to read, false when the statement is done.
    bool step();
    // Runs the statement to its end, then resets it (keeping nothing bound) for the next use.
    // Yields the number of rows changed.
    int exec();
    // Back to the start, with every parameter unbound.
    void reset();

    // The current row (after step() answered true). Columns count from 0.
    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The column's UTF-8 text as SQLite holds it; valid until the next step or reset.
    std::string_view utf8(int column) const;
    std::optional<QString> optText(int column) const;
    std::optional<double> optReal(int column) const;
    QByteArray blob(int column) const;
    // INTEGER as a JSON integer, REAL as a JSON float, TEXT as a string, NULL as null,
    // BLOB as its base64 text.
    Json value(int column) const;
    // The whole row as an object keyed by column name, in column order.
    Json row() const;

    sqlite3_stmt* handle() const { return m_stmt; }

private:
    [[noreturn]] void fail(int rc, const char* what) const;
    sqlite3_stmt* m_stmt = nullptr;
};

// One connection. Move-only; closed on destruction.
class Database {
public:
    Database() = default;
    explicit Database(const QString& path) { open(path); }
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens or creates the file. Throws Error. Without checkpointOnClose, closing leaves the
    // write-ahead log as it is instead of folding it into the file (a file that may be
    // damaged is not written to until it is known to be sound; see allowCheckpointOnClose).
    void open(const QString& path, bool checkpointOnClose = true);
    void allowCheckpointOnClose();
    void keepLogOnClose();
    // Opens an existing file for reading only (a second connection, on a worker thread).
    void openReadOnly(const QString& path);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // Takes part in the write turn as kind (Unshared: leaves it). Closing leaves it too.
    void shareWrites(WriteTurn kind);
    const QString& path() const { return m_path; }

    // Runs fixed SQL text (one or more statements, no parameters).
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql);
    // Runs one statement with its parameters; yields the number of rows changed.
    int execute(std::string_view sql, const std::vector<Value>& params = {});
    // Every row as an object keyed by column name.
    std::vector<Json> query(std::string_view sql, const std::vector<Value>& params = {});
    // The first row, or nothing.
    std::optional<Json> queryOne(std::string_view sql, const std::vector<Value>& params = {});
    // The first column of the first row; null when there is no row.
    Json scalar(std::string_view sql, const std::vector<Value>& params = {});
    // A COUNT(*) or other integer query; 0 when there is no row or the value is NULL.
    std::int64_t count(std::string_view sql, const std::vector<Value>& params = {});

    // Copies what the write-ahead log holds into the file as far as readers allow, without
    // the write turn (a checkpoint never blocks a writer, nor waits for one).
    void checkpointPassive();
    int userVersion();
    void setUserVersion(int version);
    std::int64_t lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;
    // Whether the table has the column (fixed names only: used by schema checks).
    std::vector<QString> columns(std::string_view table);

    sqlite3* handle() const { return m_db; }

private:
    void openWith(const QString& path, int flags, bool checkpointOnClose = true);
    sqlite3* m_db = nullptr;
    QString m_path;
};

// A transaction that rolls back unless committed. Inside another transaction it becomes a
// savepoint, so transactions nest.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void rollback();

private:
    Database& m_db;
    std::string m_savepoint;  // empty for a top-level transaction
    bool m_active = true;
};

}  // namespace db

// The till's local database: zel_till.db in the application-support folder, schema version 4.
// Static operations only; the connection opens on first use and stays open for the run.
class LocalDb {
public:
    using Json = nlohmann::ordered_json;

    static constexpr int kSchemaVersion = 4;
    static constexpr const char* kFileName = "zel_till.db";

    // The one open database; opened (created or upgraded) on the first call. Throws
    // db::Error when the file cannot be opened, created or upgraded.
    static db::Database& open();
    // Opens the file at path as LocalDb's database (tests and tools); nothing when already
    // open at that path.
    static db::Database& openAt(const QString& path);
    // Tests: closes the database so that the next open() opens the file again.
    static void closeForTesting();
    // Closes the connection (and the worker's) for a recovery of the file; the next open()
    // opens the file again into the same database object, which callers may keep.
    // open() fails (busy) until endRecovery().
    static void closeForRecovery();
    static void endRecovery();
    static QString path();
    // The file of the database that open() yields (or opens again): path() unless openAt()
    // chose another.
    static QString filePath();

    static std::optional<QString> get(const QString& key);
    // Nothing deletes the key.
    static void set(const QString& key, const std::optional<QString>& value);
    // As set, but the commit does not wait for the disk: the value is in the file for every
    // reader and outlives the program at once, and a worker syncs the write-ahead log right
    // after, so that it outlives a power cut a moment later. For what the UI thread writes at
    // every change (the open sales), where each sync would stall it for as long as a busy
    // disk takes. Inside a transaction it is a plain set, synced by the commit.
    static void setSyncedLater(const QString& key, const QString& value);
    // Tests: waits for the syncs asked for so far; answers how many have run since the start.
    static int waitForLogSyncs();
    // An empty object when the key is absent, not JSON, or not a JSON object.
    static Json getJson(const QString& key);
    // The same for a value already read: no database, safe on any thread; linear in the
    // text's size, nesting beyond the reading limit counting as unreadable.
    static Json jsonOf(const std::optional<QString>& text);
    static void setJson(const QString& key, const Json& map);
    // Empties kv, products and customers; the outbox stays.
    static void wipe();

    // Brings a freshly opened connection to the current schema in one transaction (exposed
    // for the schema tests), with the indexes and the receipt search the screens read by.
    // Throws db::LaterVersion, changing nothing, for a file of a later schema version.
    static void migrate(db::Database& database);
    // The tables of the current version alone, in an empty file (no indexes: a recovery adds
    // them with migrate once the rows are in).
    static void createTables(db::Database& database);
    // Opens file into d (the start's checks, the schema, the connection's settings); d is
    // closed again when that fails.
    static void openInto(db::Database& d, const QString& file);

    // What the start-up screen says when the file cannot be opened for a reason other than
    // damage (no room, no rights, a folder in its place): in the shop's words, what is wrong
    // and what to do. Nothing for a failure it cannot tell.
    static std::optional<QString> plainReason(const QString& file, const db::Error& e);
    // The same at start, but an older file's missing indexes are left out: answers whether
    // they are, for the worker to make after the start (db::startIndexing).
    static bool migrateForStart(db::Database& database);
    // The statements that make those indexes, in order.
    static std::vector<std::string> readPaths();

    // An index of a mirror of the server's lists, and the statement that makes it when it is
    // missing.
    struct Index {
        const char* name;
        const char* statement;
    };
    // For "products" and "customers": the statement that makes the table as the current
    // schema has it, and its indexes besides the primary key's (for a table made anew beside
    // the old one, db::emptyInSlices). Throws db::Error for another name.
    static const char* tableStatement(std::string_view table);
    static std::vector<Index> indexesOf(std::string_view table);
};
