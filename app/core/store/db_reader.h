#pragma once
// The access layer's worker: reads that grow with the outbox (the sales history, today's
// figures) run on a thread of their own against a second connection to LocalDb's file, and
// the UI thread awaits them instead of waiting on SQLite.
//
//     QCoro::Task<std::vector<Json>> reading = db::read([since](db::Database& d) {
//         return d.query("SELECT * FROM outbox WHERE created_at >= ?", {since});
//     });
//     std::vector<Json> rows = co_await std::move(reading);  // a named task: see read()
// Reads run one at a time, in the order asked for; each sees every write committed before it
// starts, and neither side waits for the other (the file keeps a write-ahead log). The reads'
// connection only reads. A job gets what it needs by copy and must not touch the UI thread's
// objects; its result comes back by value.
//
// Writes that grow with a download (the catalogue's pages) go to the same worker through
// db::write, on a read-write connection of its own, in the same order as the reads. The
// products rows such a write changes are announced on the UI thread once it has ended
// (watchWrittenProducts), so that what indexes the products table hears of them as it hears
// of the UI thread's own changes. Such writes take the file's write turn as Slices writers
// (db.h): a write of the UI thread waits for the slice that holds the file, never fails.

#include "core/store/db.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace db {

// Set by the caller to stop its read early (a newer search replaced it): the read then fails
// with an Error of code SQLITE_INTERRUPT (9).
using Cancel = std::shared_ptr<std::atomic<bool>>;

namespace detail {
QFuture<void> onReader(std::function<void()> work);
// On the worker: its connection to the file, opened when needed, stopping at its next steps
// once cancel is set.
Database& readerFor(const QString& file, const Cancel& cancel);
// On the worker: its read-write connection to the file, and the row ids of the products its
// statements changed since the last take.
Database& writerFor(const QString& file);
// all: the products table was made anew since, and every row id may name another row.
std::vector<std::int64_t> takeWrittenProducts(bool& all);
// On the UI thread: hands those row ids to the watchers (all: an empty list).
void announceWrittenProducts(const QString& file, const std::vector<std::int64_t>& rowids,
                             bool all);
}  // namespace detail

// Runs job(database) on the worker, against LocalDb's file (opened on this thread first when
// it is not yet), and answers its result or rethrows its failure.
template <typename Job>
QCoro::Task<std::invoke_result_t<Job&, Database&>> read(Job job, Cancel cancel = {}) {
    using Result = std::invoke_result_t<Job&, Database&>;
    struct Outcome {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    // The worker fills a shared outcome, so that it never writes into a frame that is gone.
    auto outcome = std::make_shared<Outcome>();
    const QString file = LocalDb::open().path();
    // Named, not a temporary of the co_await expression: GCC 12 destroys such temporaries
    // twice.
    std::function<void()> work = [outcome, file, cancel = std::move(cancel),
                                  job = std::move(job)]() mutable {
        try {
            Database& database = detail::readerFor(file, cancel);
            if constexpr (std::is_void_v<Result>)
                job(database);
            else
                outcome->value.emplace(job(database));
        } catch (...) {
            outcome->error = std::current_exception();
        }
    };
    QFuture<void> done = detail::onReader(std::move(work));
    co_await done;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome->value);
}

// Runs job(database) on the worker against its read-write connection to LocalDb's file, and
// answers its result or rethrows its failure. The job makes its own transaction. The products
// it changed (or tried to: a rolled back change is announced too, and only read again) are
// announced before the answer.
template <typename Job>
QCoro::Task<std::invoke_result_t<Job&, Database&>> write(Job job) {
    using Result = std::invoke_result_t<Job&, Database&>;
    struct Outcome {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
        std::vector<std::int64_t> products;
        bool allProducts = false;
    };
    auto outcome = std::make_shared<Outcome>();
    const QString file = LocalDb::open().path();
    std::function<void()> work = [outcome, file, job = std::move(job)]() mutable {
        try {
            Database& database = detail::writerFor(file);
            if constexpr (std::is_void_v<Result>)
                job(database);
            else
                outcome->value.emplace(job(database));
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->products = detail::takeWrittenProducts(outcome->allProducts);
    };
    QFuture<void> done = detail::onReader(std::move(work));
    co_await done;
    detail::announceWrittenProducts(file, outcome->products, outcome->allProducts);
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome->value);
}

// Row ids of products that a write on the worker changed, in LocalDb's file; an empty list
// when the table was made anew (every row id may name another row now). The watcher is
// called on the UI thread after each such write and kept while it answers true.
using ProductsWritten =
    std::function<bool(const QString& file, const std::vector<std::int64_t>& rowids)>;
void watchWrittenProducts(ProductsWritten watcher);

// The mirrors of the server's lists that a sign-out or a branch switch empties.
enum class Mirror { Products, Customers };

// Empties the tables on the worker's read-write connection, whole or not at all: one short
// transaction renames each aside (products_aside, customers_aside) and makes it anew, empty,
// so that its rows are gone at once for every reader and writer; the tables set aside are
// then removed, each step a transaction of its own through the write turn. SQLite frees a
// table or an index only by walking it whole, a statement it cannot cut: such a step comes
// only once the till has not asked for the file for a while (quietBeforeDrops); while it
// asks, the rows set aside go a short slice at a time, behind each of its writes. The
// indexes of the table made anew are made as the old ones go (they share their names). A
// failure before the rename changes nothing; one after it leaves the rest for the next
// start (startClearingAside). Tables set aside earlier are removed first.
QCoro::Task<void> emptyInSlices(std::vector<Mirror> tables);

// Whether tables set aside by a sign-out or branch switch are still in the file.
bool asideLeft(Database& database);
// Removes them on the worker, a job at a time, each queued behind what was asked meanwhile;
// the indexes of the tables made anew come first (LocalDb::open starts it).
void startClearingAside(const QString& file);
// How long the till leaves the file alone before a step that cannot be cut.
constexpr std::chrono::milliseconds kQuietBeforeDrops{500};
// Tests: another wait (zero: at once; milliseconds::max(): never, slices only).
void setQuietBeforeDropsForTesting(std::chrono::milliseconds quiet);

// Deletes the key from the key-value table so that its value stays nowhere in the file or its
// log: on the worker, through the write turn, never on the UI thread. Answers once the row is
// gone and the table rebuilt with secure deletion on (which clears the bytes that earlier
// writes of the key left in its pages); then, once the till leaves the file quiet, the file is
// rebuilt from its live rows (VACUUM: what earlier writes left in pages that other tables
// took over, or that are free) and its log copied into it and emptied. A write of the till
// that comes during that rebuild waits for it. For secrets.
QCoro::Task<void> eraseSecret(QString key);
// Tests: whether that work after the answer goes on.
bool erasingForTesting();

// Copies the file's log into it on the worker (a passive checkpoint, which never waits for
// the till's writes), after the job it runs now; asked again before it ran, it runs once. The
// till's own connection copies nothing itself: a checkpoint of many pages, each synced into
// the file, would hold up the write that reached it on the UI thread.
void checkpointSoon(const QString& file);

// Tests: the jobs handed to the worker that have not ended yet.
int queuedForTesting();

// Waits for the reads asked for, stops the fill below and closes the worker's connections
// (LocalDb::closeForTesting).
void closeReader();

// Indexes the rows that wait for the receipt search (outbox::receiptSearchFilling) on the
// worker, newest first, one short transaction per slice (outbox::fillSlice), each slice queued
// behind the reads asked for meanwhile (LocalDb::open starts it).
void startFill(const QString& file);

// The indexes that a file from an older version lacks, made after the start on a thread of
// their own beside the worker (reads go on meanwhile and answer without them), one statement
// at a time through the write turn. A statement that SQLite cannot cut (an index is made
// whole) is given up as soon as one of the till's own writes asks for the file, and made
// again after it; each time it was given up it goes on longer before it gives way again, so
// that it ends even while the till writes more often than it takes (the write then waits for
// the rest of it).
void startIndexing(const QString& file, std::vector<std::string> statements);
// Tests and benches: whether that work has ended.
bool indexingForTesting();

}  // namespace db
