#include "core/store/db_reader.h"

#include "core/failures.h"
#include "core/store/outbox.h"
#include "core/store/product_triggers.h"

#include <QCoroTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

namespace db {

namespace {

// The worker's thread and its connection. The connection is used only by jobs of the pool,
// which has one thread, or once the pool has drained.
struct Reader {
    QThreadPool pool;
    std::unique_ptr<Database> connection;
    std::unique_ptr<Database> filler;   // writes the receipt search's fill
    std::unique_ptr<Database> writer;   // db::write's jobs
    QThreadPool builder;                // startIndexing's work, beside the reads
    std::unique_ptr<Database> indexer;  // its connection
    std::atomic<bool> indexing{false};
    std::vector<std::int64_t> written;  // products the writer changed, until taken
    bool allWritten = false;            // the products table made anew, until taken
    std::atomic<int> queued{0};         // jobs handed over and not ended
    std::atomic<bool> stopping{false};
    std::atomic<int> generation{0};            // raised when the connections close
    std::atomic<int> erasing{0};               // eraseSecret's work after its answer
    std::atomic<bool> checkpointAsked{false};  // checkpointSoon's job queued, not yet run
    Reader() {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
        builder.setMaxThreadCount(1);
    }
    ~Reader() {
        stopping = true;
        builder.waitForDone();
        indexer.reset();
        pool.waitForDone();
        connection.reset();
        filler.reset();
        writer.reset();
    }
};

Reader& reader() {
    static Reader r;
    return r;
}

void noteWritten(sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* written = static_cast<std::vector<std::int64_t>*>(sqlite3_user_data(context));
    if (argc == 1 && sqlite3_value_type(argv[0]) != SQLITE_NULL)
        written->push_back(sqlite3_value_int64(argv[0]));
    sqlite3_result_null(context);
}

// The row ids a statement of the worker changes.
constexpr const char* kWrittenFunction = "corvane_written";
constexpr const char* kWrittenTriggers = "corvane_written";

std::mutex g_watchersMutex;
std::vector<ProductsWritten>& watchers() {
    static std::vector<ProductsWritten> all;
    return all;
}

int stopWhenCancelled(void* flag) {
    return static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

namespace detail {

QFuture<void> onReader(std::function<void()> work) {
    Reader& r = reader();
    ++r.queued;
    return QtConcurrent::run(&r.pool, [&r, work = std::move(work)] {
        work();
        --r.queued;
    });
}

Database& readerFor(const QString& file, const Cancel& cancel) {
    Reader& r = reader();
    if (cancel && cancel->load())
        throw Error("The read was cancelled", SQLITE_INTERRUPT);
    if (!r.connection || r.connection->path() != file) {
        r.connection.reset();
        auto opened = std::make_unique<Database>(file);
        opened->exec("PRAGMA query_only = ON");
        // The same page cache as the UI thread's connection.
        opened->exec("PRAGMA cache_size = -32768");
        r.connection = std::move(opened);
    }
    if (cancel)
        sqlite3_progress_handler(r.connection->handle(), 1000, stopWhenCancelled, cancel.get());
    else
        sqlite3_progress_handler(r.connection->handle(), 0, nullptr, nullptr);
    return *r.connection;
}

Database& writerFor(const QString& file) {
    Reader& r = reader();
    if (!r.writer || r.writer->path() != file) {
        r.writer.reset();
        auto opened = std::make_unique<Database>(file);
        // Its writes go in slices, behind the till's own.
        opened->shareWrites(WriteTurn::Slices);
        opened->exec("PRAGMA cache_size = -32768");
        // Its commits copy nothing into the file while they hold the write turn: its jobs
        // checkpoint after it (Database::checkpointPassive).
        opened->exec("PRAGMA wal_autocheckpoint = 0");
        const int rc =
            sqlite3_create_function_v2(opened->handle(), kWrittenFunction, 1, SQLITE_UTF8,
                                       &r.written, noteWritten, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw Error("Could not note the products written", rc);
        opened->exec(db::productChangeTriggers(kWrittenTriggers, kWrittenFunction));
        r.writer = std::move(opened);
    }
    return *r.writer;
}

std::vector<std::int64_t> takeWrittenProducts(bool& all) {
    all = std::exchange(reader().allWritten, false);
    return std::exchange(reader().written, {});
}

void announceWrittenProducts(const QString& file, const std::vector<std::int64_t>& rowids,
                             bool all) {
    if (rowids.empty() && !all)
        return;
    const std::vector<std::int64_t> none;
    const std::vector<std::int64_t>& told = all ? none : rowids;
    // A watcher may add another while it runs: the list is walked on a copy.
    std::vector<ProductsWritten> current;
    {
        std::lock_guard<std::mutex> lock(g_watchersMutex);
        current = watchers();
        watchers().clear();
    }
    std::vector<ProductsWritten> kept;
    for (ProductsWritten& w : current)
        if (w(file, told))
            kept.push_back(std::move(w));
    std::lock_guard<std::mutex> lock(g_watchersMutex);
    kept.insert(kept.end(), std::make_move_iterator(watchers().begin()),
                std::make_move_iterator(watchers().end()));
    watchers() = std::move(kept);
}

}  // namespace detail

void checkpointSoon(const QString& file) {
    Reader& r = reader();
    if (r.stopping || r.checkpointAsked.exchange(true))
        return;
    const int generation = r.generation;
    ++r.queued;
    (void)QtConcurrent::run(&r.pool, [&r, file, generation] {
        r.checkpointAsked = false;
        // Connections closed meanwhile (a recovery): the file is read as sound again first.
        if (!r.stopping && r.generation == generation) {
            try {
                detail::writerFor(file).checkpointPassive();
            } catch (const std::exception& e) {
                // The log stays as it is: it is copied by the next checkpoint.
                qWarning("copying the local file's log into it failed: %s", e.what());
            }
        }
        --r.queued;
    });
}

int queuedForTesting() {
    return reader().queued.load();
}

void watchWrittenProducts(ProductsWritten watcher) {
    std::lock_guard<std::mutex> lock(g_watchersMutex);
    watchers().push_back(std::move(watcher));
}

void closeReader() {
    Reader& r = reader();
    r.stopping = true;
    r.builder.waitForDone();
    r.indexer.reset();
    r.pool.waitForDone();
    r.connection.reset();
    r.filler.reset();
    r.writer.reset();
    r.written.clear();
    r.allWritten = false;
    ++r.generation;
    r.stopping = false;
}

// ---- Filling the receipt search ----

namespace {

constexpr int kFillSlice = 200;

void fillStep(QString file) {
    Reader& r = reader();
    if (r.stopping)
        return;
    bool more = false;
    try {
        if (!r.filler || r.filler->path() != file) {
            auto opened = std::make_unique<Database>(file);
            opened->shareWrites(WriteTurn::Slices);
            // A slice lost to a power cut is only indexed again: no sync of its own.
            opened->exec("PRAGMA synchronous = NORMAL");
            r.filler = std::move(opened);
        }
        more = outbox::fillSlice(*r.filler, kFillSlice);
    } catch (const Error& e) {
        // The till's own writes come first: a slice that found the file busy goes again.
        more = (e.code() & 0xff) == SQLITE_BUSY;
        if (!more)
            qWarning("indexing the stored receipts failed: %s", e.what());
    } catch (const std::exception& e) {
        // Left for the next start, which goes on from where this one stopped.
        qWarning("indexing the stored receipts failed: %s", e.what());
    }
    if (more && !r.stopping)
        (void)QtConcurrent::run(&r.pool, fillStep, std::move(file));
    else
        r.filler.reset();
}

}  // namespace

void startFill(const QString& file) {
    (void)QtConcurrent::run(&reader().pool, fillStep, file);
}

// ---- Emptying the mirrors ----

namespace {

// A mirror's table and the one it is renamed to; fixed texts only.
struct MirrorTable {
    const char* table;
    const char* aside;
    const char* setAside;
    const char* drop;
    const char* deleteStep;
};

const MirrorTable kProductsTable{
    "products", "products_aside", "ALTER TABLE products RENAME TO products_aside",
    "DROP TABLE products_aside",
    "DELETE FROM products_aside WHERE rowid IN (SELECT rowid FROM products_aside LIMIT ?)"};
const MirrorTable kCustomersTable{
    "customers", "customers_aside", "ALTER TABLE customers RENAME TO customers_aside",
    "DROP TABLE customers_aside",
    "DELETE FROM customers_aside WHERE rowid IN (SELECT rowid FROM customers_aside LIMIT ?)"};

const MirrorTable& tableOf(Mirror m) {
    return m == Mirror::Products ? kProductsTable : kCustomersTable;
}

const MirrorTable* const kMirrorTables[] = {&kProductsTable, &kCustomersTable};

std::atomic<std::int64_t> g_quietMs{kQuietBeforeDrops.count()};

// No First writer waits, and none asked for a while: a step that cannot be cut may go.
bool quietFile() {
    const std::int64_t quiet = g_quietMs.load();
    if (quiet == std::chrono::milliseconds::max().count())
        return false;
    return !firstWriterWaiting() && sinceFirstWriterAsked() >= std::chrono::milliseconds(quiet);
}

bool hasTable(Database& d, const char* name) {
    return d.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {name}) >
           0;
}

// The table's indexes that are still on the table set aside (they keep their names).
std::vector<LocalDb::Index> indexesAside(Database& d, const MirrorTable& t) {
    std::vector<LocalDb::Index> out;
    for (const LocalDb::Index& index : LocalDb::indexesOf(t.table))
        if (d.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ? AND "
                    "tbl_name = ?",
                    {index.name, t.aside}) > 0)
            out.push_back(index);
    return out;
}

// Within one transaction: the old index goes, the new table's takes its name.
void moveIndex(Database& d, const LocalDb::Index& index) {
    d.exec(std::string("DROP INDEX ") + index.name);
    d.exec(index.statement);
}

// A worker job of the slices runs for kEmptyJobTime at most, so that reads asked for meanwhile
// answer soon after. Within it, each transaction deletes a step of rows at a time and ends
// after kEmptyTransactionRows, or once one of the till's own writes asks for the file and
// kEmptyLeastRows are gone: that write then waits for a few milliseconds of deleting at most,
// and the next transaction comes after it. The least rows let a till that writes all the time
// still see the tables emptied.
constexpr int kEmptyStep = 16;
constexpr int kEmptyLeastRows = 32;
constexpr int kEmptyTransactionRows = 4096;
constexpr std::chrono::milliseconds kEmptyJobTime{8};

// One transaction of the slices; answers whether rows remain.
bool emptyTransaction(Database& d, Statement& step, std::chrono::steady_clock::time_point until) {
    Transaction tx(d);
    int deleted = 0;
    bool more = true;
    while (true) {
        step.bind(1, kEmptyStep);
        const int n = step.exec();
        deleted += n;
        if (n < kEmptyStep) {
            more = false;
            break;
        }
        if ((firstWriterWaiting() && deleted >= kEmptyLeastRows) ||
            deleted >= kEmptyTransactionRows || std::chrono::steady_clock::now() >= until)
            break;
    }
    tx.commit();
    return more;
}

// One step of the removal of what t set aside, a transaction or a few; answers whether
// anything of it remains. A quiet file loses the old indexes and then the table whole (a
// walk over its pages, far quicker than deleting its rows); a busy one loses rows in slices
// until the table is empty, when its indexes and itself go at once.
bool clearStep(Database& d, const MirrorTable& t, bool indexesNow,
               std::chrono::steady_clock::time_point until) {
    if (!hasTable(d, t.aside))
        return false;
    const std::vector<LocalDb::Index> aside = indexesAside(d, t);
    if (!aside.empty() && (indexesNow || quietFile())) {
        Transaction tx(d);
        moveIndex(d, aside.front());
        tx.commit();
        return true;
    }
    if (aside.empty() && quietFile()) {
        Transaction tx(d);
        d.exec(t.drop);
        tx.commit();
        return false;
    }
    Statement step = d.prepare(t.deleteStep);
    bool more = true;
    while (more && std::chrono::steady_clock::now() < until && !quietFile())
        more = emptyTransaction(d, step, until);
    if (!more) {
        Transaction tx(d);
        for (const LocalDb::Index& index : aside)
            moveIndex(d, index);
        d.exec(t.drop);
        tx.commit();
    }
    return more;
}

// One job: steps for kEmptyJobTime (the indexes first when indexesNow); answers whether
// anything set aside remains. Each job's pages are copied into the file after it (without the
// write turn): a log left to grow would be copied by the next commit of the till's own, on
// the UI thread.
bool clearAside(Database& d, bool indexesNow) {
    // Rows set aside that come back after a power cut that lost these commits are removed
    // at the next start. Only these commits are relaxed.
    d.exec("PRAGMA synchronous = NORMAL");
    bool more = false;
    try {
        const auto until = std::chrono::steady_clock::now() + kEmptyJobTime;
        for (const MirrorTable* t : kMirrorTables) {
            if (indexesNow)
                while (!indexesAside(d, *t).empty())
                    clearStep(d, *t, true, until);
            while (clearStep(d, *t, false, until))
                if (std::chrono::steady_clock::now() >= until) {
                    more = true;
                    break;
                }
            if (more)
                break;
        }
    } catch (...) {
        d.exec("PRAGMA synchronous = FULL");
        throw;
    }
    d.exec("PRAGMA synchronous = FULL");
    d.checkpointPassive();
    return more;
}

// One transaction: each table renamed aside and made anew, empty, on this connection, whose
// own triggers on products the rename took along to the table set aside.
void setAside(Database& d, const std::vector<Mirror>& tables) {
    Transaction tx(d);
    bool products = false;
    for (const Mirror m : tables) {
        const MirrorTable& t = tableOf(m);
        d.exec(t.setAside);
        d.exec(LocalDb::tableStatement(t.table));
        products = products || m == Mirror::Products;
    }
    if (products) {
        d.exec(dropProductChangeTriggers(kWrittenTriggers));
        d.exec(productChangeTriggers(kWrittenTriggers, kWrittenFunction));
    }
    tx.commit();
    if (products)
        reader().allWritten = true;
}

QCoro::Task<void> clearAllAside() {
    bool more = true;
    while (more) {
        auto job = [](Database& d) { return clearAside(d, false); };
        // Named, not a temporary of the co_await expression: GCC 12 destroys such
        // temporaries twice.
        QCoro::Task<bool> writing = write(std::move(job));
        more = co_await std::move(writing);
    }
}

void clearingStep(QString file, bool first) {
    Reader& r = reader();
    if (r.stopping)
        return;
    bool more = false;
    try {
        Database& d = detail::writerFor(file);
        more = clearAside(d, first);
    } catch (const std::exception& e) {
        // Left for the next start; the tables the till uses are whole meanwhile.
        qWarning("removing the tables set aside failed: %s", e.what());
    }
    if (more && !r.stopping)
        (void)QtConcurrent::run(&r.pool, clearingStep, std::move(file), false);
}

}  // namespace

QCoro::Task<void> emptyInSlices(std::vector<Mirror> tables) {
    co_await clearAllAside();
    auto job = [tables](Database& d) { setAside(d, tables); };
    QCoro::Task<void> renaming = write(std::move(job));
    co_await std::move(renaming);
    try {
        co_await clearAllAside();
    } catch (const std::exception& e) {
        // The till's tables are empty and whole; the rest waits for the next start.
        qWarning("removing the tables set aside failed: %s", e.what());
    }
}

bool asideLeft(Database& d) {
    for (const MirrorTable* t : kMirrorTables)
        if (hasTable(d, t->aside))
            return true;
    return false;
}

void startClearingAside(const QString& file) {
    (void)QtConcurrent::run(&reader().pool, clearingStep, file, true);
}

void setQuietBeforeDropsForTesting(std::chrono::milliseconds quiet) {
    g_quietMs = quiet.count();
}

// ---- Erasing a secret ----

namespace {

// Secure deletion on for the connection while it lives, as it was before after.
class SecureDelete {
public:
    explicit SecureDelete(Database& d) : m_db(d), m_was(d.count("PRAGMA secure_delete") != 0) {
        m_db.exec("PRAGMA secure_delete = ON");
    }
    ~SecureDelete() {
        if (m_was)
            return;
        try {
            m_db.exec("PRAGMA secure_delete = OFF");
        } catch (...) {
            // Left on: deletions only cost a little more.
        }
    }
    SecureDelete(const SecureDelete&) = delete;
    SecureDelete& operator=(const SecureDelete&) = delete;

private:
    Database& m_db;
    bool m_was;
};

// The row goes, and the table is copied into one made anew: the old one's pages, which may
// hold what earlier writes of the key left in their free space, are zeroed as they are freed.
// Answers whether there was a row.
bool eraseRow(Database& d, const QString& key) {
    const SecureDelete secure(d);
    Transaction tx(d);
    const bool found = d.execute("DELETE FROM kv WHERE k = ?", {key}) > 0;
    if (found) {
        d.exec("CREATE TABLE kv_rebuilt (k TEXT PRIMARY KEY, v TEXT)");
        d.exec("INSERT INTO kv_rebuilt (k, v) SELECT k, v FROM kv");
        d.exec("DROP TABLE kv");
        d.exec("ALTER TABLE kv_rebuilt RENAME TO kv");
    }
    tx.commit();
    return found;
}

// The log copied into the file and emptied, without waiting for readers (a read that holds
// an old state leaves it for the next try); answers whether it was.
bool emptyLog(Database& d) {
    sqlite3_busy_timeout(d.handle(), 0);
    bool done = false;
    try {
        Statement checkpoint = d.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        done = checkpoint.step() && checkpoint.int64(0) == 0;
        checkpoint.reset();
    } catch (const Error& e) {
        if ((e.code() & 0xff) != SQLITE_BUSY && (e.code() & 0xff) != SQLITE_LOCKED) {
            sqlite3_busy_timeout(d.handle(), 5000);
            throw;
        }
    }
    sqlite3_busy_timeout(d.handle(), 5000);
    return done;
}

enum class EraseStep { Rebuild, Log, Done };

struct Erasing {
    QString file;
    int generation = 0;
    EraseStep step = EraseStep::Rebuild;
    int logTries = 0;
};

constexpr int kLogTries = 50;
constexpr std::chrono::milliseconds kEraseRetry{100};

// One job of that work on the worker's connection: answers the step after it.
EraseStep eraseJob(Database& d, Erasing& e) {
    switch (e.step) {
        case EraseStep::Rebuild:
            // Copies that earlier writes left in pages other tables took over, or in free
            // pages, go only with the file rebuilt from its live rows: a statement SQLite
            // cannot cut, made only in a quiet file.
            if (!quietFile())
                return EraseStep::Rebuild;
            d.exec("VACUUM");
            return EraseStep::Log;
        case EraseStep::Log:
            if (emptyLog(d))
                return EraseStep::Done;
            return ++e.logTries < kLogTries ? EraseStep::Log : EraseStep::Done;
        case EraseStep::Done:
            break;
    }
    return EraseStep::Done;
}

QCoro::Task<void> finishErasing(std::shared_ptr<Erasing> e) {
    Reader& r = reader();
    try {
        while (e->step != EraseStep::Done && r.generation.load() == e->generation &&
               LocalDb::filePath() == e->file) {
            const EraseStep before = e->step;
            auto job = [e](Database& d) { return eraseJob(d, *e); };
            QCoro::Task<EraseStep> writing = write(std::move(job));
            e->step = co_await std::move(writing);
            // Waiting for a quiet file, or for readers to let go of the log: not on the worker.
            if (e->step == before)
                co_await QCoro::sleepFor(kEraseRetry);
        }
    } catch (...) {
        // The row is gone; what an earlier write left of it waits for the next erase.
        logLetGo("clearing an erased value from the local file");
    }
    --r.erasing;
}

}  // namespace

QCoro::Task<void> eraseSecret(QString key) {
    auto job = [key](Database& d) { return eraseRow(d, key); };
    QCoro::Task<bool> erasing = write(std::move(job));
    const bool erased = co_await std::move(erasing);
    if (!erased)
        co_return;
    auto e = std::make_shared<Erasing>();
    e->file = LocalDb::filePath();
    e->generation = reader().generation.load();
    ++reader().erasing;
    // Goes on by itself and catches its own failures.
    (void)finishErasing(std::move(e));
}

bool erasingForTesting() {
    return reader().erasing.load() > 0;
}

// ---- Indexes after the start ----

namespace {

// A statement that SQLite cannot cut gives way to the till's own write at its next steps, and
// is made again after it; each time it gave way it goes on for twice as long before it gives
// way again (from a frame on), so that a till that writes more often than the statement takes
// (sales every second against an index of a million rows) still sees it end, after a wait of
// at most what the statement still had to do.
constexpr std::chrono::milliseconds kFirstPatience{16};

struct Patience {
    std::chrono::steady_clock::time_point began{};
    std::chrono::milliseconds allowed{0};
};

int yieldToTheTill(void* data) {
    if (reader().stopping.load())
        return 1;
    auto* patience = static_cast<Patience*>(data);
    const auto now = std::chrono::steady_clock::now();
    // From its first steps, once the turn is held.
    if (patience->began == std::chrono::steady_clock::time_point{})
        patience->began = now;
    return firstWriterWaiting() && now - patience->began >= patience->allowed ? 1 : 0;
}

void buildIndexes(const QString& file, const std::vector<std::string>& statements) {
    Reader& r = reader();
    try {
        if (!r.indexer || r.indexer->path() != file) {
            auto opened = std::make_unique<Database>(file);
            opened->shareWrites(WriteTurn::Slices);
            // An index lost to a power cut is only made again at the next start.
            opened->exec("PRAGMA synchronous = NORMAL");
            opened->exec("PRAGMA cache_size = -32768");
            r.indexer = std::move(opened);
        }
        Patience patience;
        sqlite3_progress_handler(r.indexer->handle(), 1000, yieldToTheTill, &patience);
        for (const std::string& sql : statements) {
            patience.allowed = std::chrono::milliseconds(0);
            while (!r.stopping) {
                patience.began = {};
                try {
                    r.indexer->exec(sql);
                    break;
                } catch (const Error& e) {
                    // Given up for a write of the till: made again once it is done (the write
                    // turn lets this connection in only then), with more patience.
                    if ((e.code() & 0xff) != SQLITE_INTERRUPT)
                        throw;
                    patience.allowed = std::max(kFirstPatience, patience.allowed * 2);
                }
            }
        }
        sqlite3_progress_handler(r.indexer->handle(), 0, nullptr, nullptr);
    } catch (const std::exception& e) {
        // Left for the next start; the till answers without the index meanwhile.
        qWarning("making the indexes failed: %s", e.what());
    }
    r.indexer.reset();
    r.indexing = false;
}

}  // namespace

void startIndexing(const QString& file, std::vector<std::string> statements) {
    Reader& r = reader();
    r.indexing = true;
    (void)QtConcurrent::run(
        &r.builder, [file, statements = std::move(statements)] { buildIndexes(file, statements); });
}

bool indexingForTesting() {
    return reader().indexing.load();
}

}  // namespace db
