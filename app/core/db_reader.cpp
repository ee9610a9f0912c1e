#include "core/db_reader.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sqlite3.h>

namespace db {

namespace {

// The worker's thread and its connection. The connection is used only by jobs of the pool,
// which has one thread, or once the pool has drained.
struct Reader {
    QThreadPool pool;
    std::unique_ptr<Database> connection;
    Reader() {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }
    ~Reader() {
        pool.waitForDone();
        connection.reset();
    }
};

Reader& reader() {
    static Reader r;
    return r;
}

int stopWhenCancelled(void* flag) {
    return static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}

}  // namespace

namespace detail {

QFuture<void> onReader(std::function<void()> work) {
    return QtConcurrent::run(&reader().pool, std::move(work));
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

}  // namespace detail

void closeReader() {
    Reader& r = reader();
    r.pool.waitForDone();
    r.connection.reset();
}

}  // namespace db
