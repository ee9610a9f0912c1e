#include "core/store/db_reader.h"

#include "core/store/product_triggers.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

#include <algorithm>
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
    std::atomic<int> queued{0};         // jobs handed over and not ended
    std::atomic<bool> stopping{false};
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
        opened->exec(db::productChangeTriggers("corvane_written", kWrittenFunction));
        r.writer = std::move(opened);
    }
    return *r.writer;
}

std::vector<std::int64_t> takeWrittenProducts() {
    return std::exchange(reader().written, {});
}

void announceWrittenProducts(const QString& file, const std::vector<std::int64_t>& rowids) {
    if (rowids.empty())
        return;
    // A watcher may add another while it runs: the list is walked on a copy.
    std::vector<ProductsWritten> current;
    {
        std::lock_guard<std::mutex> lock(g_watchersMutex);
        current = watchers();
        watchers().clear();
    }
    std::vector<ProductsWritten> kept;
    for (ProductsWritten& w : current)
        if (w(file, rowids))
            kept.push_back(std::move(w));
    std::lock_guard<std::mutex> lock(g_watchersMutex);
    kept.insert(kept.end(), std::make_move_iterator(watchers().begin()),
                std::make_move_iterator(watchers().end()));
    watchers() = std::move(kept);
}

}  // namespace detail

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
    r.stopping = false;
}

// ---- The receipt search ----

namespace {

// It only narrows the rows down: every trigram of a searched word is in the document of each
// row whose text holds the word, so the rows it answers include all that match, and the
// search's own LIKE then keeps exactly those. Without positions (detail=none) and without a
// copy of the text (content='') it stays a fraction of the text's size.
const char* const kCreateSearch =
    "CREATE VIRTUAL TABLE outbox_text USING fts5(text, content='', tokenize='trigram', "
    "detail=none, columnsize=0)";

std::string textOf(const char* row) {
    const std::string r(row);
    return "coalesce(" + r + ".invoice, '') || char(10) || coalesce(" + r +
           ".receipt, '') || char(10) || coalesce(CAST(" + r + ".total AS TEXT), '')";
}

// The triggers; while a fill runs they leave the rows it has still to index alone (those it
// indexes as they are then, and those deleted it never sees).
void createTriggers(Database& d, bool filling) {
    const auto when = [filling](const char* row) {
        return filling
                   ? std::string(" WHEN ") + row + ".rowid > (SELECT upto FROM outbox_text_fill)"
                   : std::string();
    };
    const std::string add =
        "INSERT INTO outbox_text (rowid, text) VALUES (new.rowid, " + textOf("new") + ");";
    const std::string drop =
        "INSERT INTO outbox_text (outbox_text, rowid, text) VALUES ('delete', old.rowid, " +
        textOf("old") + ");";
    d.exec("CREATE TRIGGER IF NOT EXISTS outbox_text_insert AFTER INSERT ON outbox" + when("new") +
           " BEGIN " + add + " END");
    d.exec("CREATE TRIGGER IF NOT EXISTS outbox_text_delete AFTER DELETE ON outbox" + when("old") +
           " BEGIN " + drop + " END");
    d.exec(
        "CREATE TRIGGER IF NOT EXISTS outbox_text_update AFTER UPDATE OF invoice, receipt, "
        "total ON outbox" +
        when("old") + " BEGIN " + drop + " " + add + " END");
}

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
        more = fillSlice(*r.filler, kFillSlice);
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

void addReceiptSearch(Database& d) {
    if (d.count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'outbox_text'") == 0) {
        d.exec(kCreateSearch);
        // A file from before the search: its rows wait for the worker.
        const std::int64_t last = d.count("SELECT max(rowid) FROM outbox");
        if (last > 0) {
            d.exec("CREATE TABLE outbox_text_fill (upto INTEGER)");
            d.execute("INSERT INTO outbox_text_fill (upto) VALUES (?)", {last});
        }
    }
    createTriggers(d, receiptSearchFilling(d));
}

bool receiptSearchFilling(Database& d) {
    return d.count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'outbox_text_fill'") > 0;
}

void startFill(const QString& file) {
    (void)QtConcurrent::run(&reader().pool, fillStep, file);
}

bool fillSlice(Database& d, int rowids) {
    Transaction tx(d);
    if (!receiptSearchFilling(d))
        return false;
    const std::int64_t upto = d.count("SELECT upto FROM outbox_text_fill");
    const std::int64_t lower = std::max<std::int64_t>(0, upto - rowids);
    d.execute("INSERT INTO outbox_text (rowid, text) SELECT rowid, " + textOf("outbox") +
                  " FROM outbox WHERE rowid > ? AND rowid <= ?",
              {lower, upto});
    if (lower > 0) {
        d.execute("UPDATE outbox_text_fill SET upto = ?", {lower});
    } else {
        for (const char* name : {"outbox_text_insert", "outbox_text_delete", "outbox_text_update"})
            d.exec(std::string("DROP TRIGGER ") + name);
        d.exec("DROP TABLE outbox_text_fill");
        createTriggers(d, false);
    }
    tx.commit();
    return lower > 0;
}

// ---- Indexes after the start ----

namespace {

// Gives a statement up at its next steps once the till's own write asks for the file.
int yieldToTheTill(void*) {
    return firstWriterWaiting() || reader().stopping.load() ? 1 : 0;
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
        sqlite3_progress_handler(r.indexer->handle(), 1000, yieldToTheTill, nullptr);
        for (const std::string& sql : statements) {
            while (!r.stopping) {
                try {
                    r.indexer->exec(sql);
                    break;
                } catch (const Error& e) {
                    // Given up for a write of the till: made again once it is done (the write
                    // turn lets this connection in only then).
                    if ((e.code() & 0xff) != SQLITE_INTERRUPT)
                        throw;
                }
            }
        }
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
