// The open sales are written at every change of the till, on the UI thread: the write is in
// the file before the change is drawn, and the disk's sync comes after, on a worker, so that a
// busy disk never holds up a scan. SQLite's file layer is wrapped here to count the syncs each
// thread asks of the disk.
#include "core/cart.h"
#include "core/store/db.h"
#include "screens/till/till_screen.h"
#include "support/async.h"
#include "support/sync_fixture.h"
#include "ui/theme.h"

#include <QApplication>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace {

using Json = nlohmann::ordered_json;

// ---- A file layer over the default one that counts the syncs of the UI thread ----

std::atomic<int> uiThreadSyncs{0};
// Atomic because the worker thread counts here while the test runs on the UI thread.
std::atomic<int> otherSyncs{0};
// Null until main() sets it; a sync made before then counts as another thread's.
QThread* uiThread = nullptr;
sqlite3_vfs* realVfs = nullptr;

// What SQLite holds as an open file. The base must stay the first member: SQLite passes back a
// pointer to it, and realOf() casts that pointer to the whole struct.
struct CountingFile {
    sqlite3_file base;
    sqlite3_file* real;  // placed right after this struct
};

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<CountingFile*>(f)->real;
}

// A real file whose open left no methods has nothing to close.
int fileClose(sqlite3_file* f) {
    sqlite3_file* r = realOf(f);
    return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
// Like the other forwards, this hands on the inner file, never the wrapper, because the real layer
// casts the pointer to its own struct.
int fileRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return realOf(f)->pMethods->xRead(realOf(f), b, n, o);
}
int fileWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    return realOf(f)->pMethods->xWrite(realOf(f), b, n, o);
}
int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
// Counts the request before passing it on, so a sync that fails is counted too. The calling thread
// alone decides which counter goes up.
int fileSync(sqlite3_file* f, int flags) {
    ++(QThread::currentThread() == uiThread ? uiThreadSyncs : otherSyncs);
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int fileLock(sqlite3_file* f, int l) {
    return realOf(f)->pMethods->xLock(realOf(f), l);
}
int fileUnlock(sqlite3_file* f, int l) {
    return realOf(f)->pMethods->xUnlock(realOf(f), l);
}
int fileCheckLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int fileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int fileSectorSize(sqlite3_file* f) {
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int fileCharacteristics(sqlite3_file* f) {
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
// SQLite's write-ahead log works through these shared-memory calls. They are forwarded without a
// look at the real layer's version, so its method table must have these slots filled.
int fileShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void fileShmBarrier(sqlite3_file* f) {
    realOf(f)->pMethods->xShmBarrier(realOf(f));
}
int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
    return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag);
}
int fileFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
    return realOf(f)->pMethods->xFetch(realOf(f), o, n, out);
}
int fileUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
    return realOf(f)->pMethods->xUnfetch(realOf(f), o, p);
}

// The entries are matched by position and must keep the order of sqlite3_io_methods. Version 3
// tells SQLite that the shared-memory and the fetch slots are present; with version 1 it would use
// neither.
const sqlite3_io_methods kCountingMethods = {3,
                                             fileClose,
                                             fileRead,
                                             fileWrite,
                                             fileTruncate,
                                             fileSync,
                                             fileSize,
                                             fileLock,
                                             fileUnlock,
                                             fileCheckLock,
                                             fileControl,
                                             fileSectorSize,
                                             fileCharacteristics,
                                             fileShmMap,
                                             fileShmLock,
                                             fileShmBarrier,
                                             fileShmUnmap,
                                             fileFetch,
                                             fileUnfetch};

// Opens the real file in the memory just behind the wrapper and passes realVfs, not the counting
// layer, as the real open expects.
int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* counting = reinterpret_cast<CountingFile*>(f);
    counting->real = reinterpret_cast<sqlite3_file*>(counting + 1);
    counting->base.pMethods = nullptr;
    const int rc = realVfs->xOpen(realVfs, name, counting->real, flags, outFlags);
    // The test is on the real file's methods, not on rc: SQLite calls xClose whenever pMethods is
    // set, even after a failed open, so the wrapper must have methods exactly when the real file
    // has them.
    if (counting->real->pMethods)
        counting->base.pMethods = &kCountingMethods;
    return rc;
}

sqlite3_vfs countingVfs;

// Registers a copy of the default layer in which only the name, the file size and xOpen differ;
// its other calls go straight to the real functions. It must run before a database is opened, as
// files already open keep the layer they were opened with.
void installCountingVfs() {
    realVfs = sqlite3_vfs_find(nullptr);
    countingVfs = *realVfs;
    countingVfs.zName = "counting-syncs";
    countingVfs.pNext = nullptr;
    // SQLite allocates this many bytes for each file, so there must be room for both structs. With
    // 8-byte pointers the wrapper takes 16, and the real file starts at byte 16.
    countingVfs.szOsFile = int(sizeof(CountingFile)) + realVfs->szOsFile;
    countingVfs.xOpen = vfsOpen;
    // The 1 makes it the default layer, so databases opened without naming a layer go through it.
    // SQLite keeps the pointer, which is why countingVfs is a global.
    sqlite3_vfs_register(&countingVfs, 1);
}

}  // namespace

// Each test signs in on a fixture of its own through signIn(), and cleanup() takes it down again,
// so nothing stored by one test is met by the next.
class OpenSalesSyncTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::installTheme(); }

    // Runs after a failed test too, so either pointer may still be null. The screen goes first,
    // while the fixture it works on still exists; the fixture is settled before it is deleted.
    void cleanup() {
        m_till.reset();
        if (m_fx)
            m_fx->settle();
        m_fx.reset();
        QCoreApplication::processEvents();
    }

    // An item added: the open sales are in the file at once, and no sync of the disk was made
    // on the UI thread for them (a plain write there makes one: the layer counts truly); the
    // log is synced on the worker after.
    void aChangeOfTheOpenSalesWaitsForNoSync() {
        signIn();
        // Inserted before the screen is built, so that products().at(0) below finds it.
        LocalDb::open().execute(
            "INSERT INTO products (xid, name, item_code, product_type, price, stock) VALUES "
            "('c', 'Cola', '6001', 'single', 6.5, 40)");
        m_till = std::make_unique<TillScreen>();
        m_till->resize(1200, 800);
        m_till->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_till.get()));
        QTRY_VERIFY(m_till->settled());
        // Waits out the syncs left from the start, so that they are not mixed up with those of the
        // steps below.
        LocalDb::waitForLogSyncs();

        // The control for the zero expected further down: if the database did not go through the
        // counting layer, or uiThread were not set, this count would stay at 0 and the test would
        // stop here.
        uiThreadSyncs = 0;
        LocalDb::set(QStringLiteral("probe"), QStringLiteral("1"));
        QVERIFY(uiThreadSyncs > 0);

        uiThreadSyncs = 0;
        // With nothing left pending, a higher figure from the later wait can only come from the
        // item added in between.
        const int syncedBefore = LocalDb::waitForLogSyncs();
        support::run(m_till->add(m_till->products().at(0)));
        QCOMPARE(m_till->sales().active().lines().size(), 1);
        // Read before the wait for the log, which shows that the write does not depend on the
        // worker's sync.
        const std::optional<QString> stored = LocalDb::get(QStringLiteral("open_tickets"));
        QVERIFY(stored);
        QVERIFY(stored->contains(QStringLiteral("Cola")));
        QCOMPARE(uiThreadSyncs.load(), 0);
        QVERIFY(LocalDb::waitForLogSyncs() > syncedBefore);
        // Another connection reads it from the file.
        db::Database other;
        // A connection of its own sees only what is committed, so a write still held in an open
        // transaction would not pass here.
        other.openReadOnly(LocalDb::filePath());
        QCOMPARE(QString::fromStdString(
                     other.scalar("SELECT v FROM kv WHERE k = 'open_tickets'").get<std::string>()),
                 *stored);
    }

    // Inside a transaction it is the transaction's write: gone with its rollback.
    void insideATransactionItIsTheTransactions() {
        signIn();
        db::Database& d = LocalDb::open();
        {
            db::Transaction tx(d);
            LocalDb::setSyncedLater(QStringLiteral("k1"), QStringLiteral("v1"));
            // The same connection sees its own write before the commit, so the value was really
            // written and the rollback has something to undo.
            QCOMPARE(LocalDb::get(QStringLiteral("k1")),
                     std::optional<QString>(QStringLiteral("v1")));
            tx.rollback();
        }
        QCOMPARE(LocalDb::get(QStringLiteral("k1")), std::nullopt);
        // Outside a transaction the same call stands by itself. The value is v2, so that a v1 left
        // behind could not pass for it.
        LocalDb::setSyncedLater(QStringLiteral("k1"), QStringLiteral("v2"));
        QCOMPARE(LocalDb::get(QStringLiteral("k1")), std::optional<QString>(QStringLiteral("v2")));
    }

private:
    // Makes the fixture first, since load() needs the address of its server. The warehouse "w1" is
    // given both to load() and to the bootstrap data.
    void signIn() {
        m_fx = std::make_unique<support::SyncFixture>();
        m_fx->scriptEmptySync();
        m_fx->load("w1", m_fx->server.url(), Json::object({{"xid", "u1"}, {"name", "Ama"}}),
                   support::bootstrapFor("w1"));
    }

    // Declared before the screen because members are destroyed in reverse order: the screen goes
    // first here as well.
    std::unique_ptr<support::SyncFixture> m_fx;
    std::unique_ptr<TillScreen> m_till;
};

// The counting layer goes in before anything can open a database. The UI thread is noted before
// the tests run, since fileSync() compares against it.
int main(int argc, char** argv) {
    installCountingVfs();
    QApplication app(argc, argv);
    uiThread = QThread::currentThread();
    OpenSalesSyncTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_open_sales_sync.moc"
