// Damaged and foreign local files, made by the test from a real signed-in file: the page
// reader against SQLite's own answers, the start that keeps the damaged file and recovers
// what its pages hold, the unsent sales reaching the fake server once each, the sale journal,
// a later version's file left alone, and the start-up's plain reasons.
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/db_pages.h"
#include "core/store/db_recovery.h"
#include "core/store/paths.h"
#include "core/store/sale_journal.h"
#include "support/async.h"
#include "support/fake_sales.h"
#include "support/sync_fixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <set>

using Json = LocalDb::Json;

namespace {

constexpr int kProducts = 10'000;
constexpr int kSales = 2'000;
constexpr int kUnsent = 50;
// A sync cycle of this shop on a loaded machine ends well within this.
constexpr int kCycleMs = 20000;

QString uidOf(int i) {
    return QStringLiteral("sale-%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A marker in the bootstrap data, in the middle of its text: the page that holds it is one
// of the kv table's.
const char* const kBootMarker = "boot-marker-in-the-middle";

Json bootstrap() {
    Json boot = support::bootstrapFor("w1");
    Json staff = Json::array();
    for (int i = 0; i < 120; ++i) {
        staff.push_back(Json::object({{"xid", "s" + std::to_string(i)},
                                      {"name", "Staff member " + std::to_string(i)},
                                      {"pin_hash", std::string(60, 'h')}}));
        if (i == 60)
            staff.push_back(Json::object({{"xid", kBootMarker}}));
    }
    boot["staff"] = staff;
    return boot;
}

// A signed-in till's file: products, sales (the newest kUnsent not yet sent) and its session,
// closed with everything in the file itself.
void makeShopFile(const QString& file, const QString& server) {
    db::Database& d = LocalDb::openAt(file);
    db::Transaction tx(d);
    LocalDb::set(QStringLiteral("device_id"), QStringLiteral("device-47"));
    LocalDb::set(QStringLiteral("server"), server);
    LocalDb::set(QStringLiteral("warehouse"), QStringLiteral("w1"));
    LocalDb::setJson(QStringLiteral("user"), Json::object({{"xid", "u1"}, {"name", "Ama"}}));
    LocalDb::setJson(QStringLiteral("boot"), bootstrap());
    LocalDb::set(QStringLiteral("catalog_since"), QStringLiteral("2026-12-01T00:00:00Z"));
    db::Statement p = d.prepare(
        "INSERT INTO products (xid, name, item_code, image_url, product_type, price, stock) "
        "VALUES (?, ?, ?, ?, 'single', 10.5, 100)");
    for (int i = 0; i < kProducts; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
        p.bindAll(QStringLiteral("p") + n, QStringLiteral("Product ") + n + QStringLiteral(" name"),
                  QStringLiteral("code-") + n, QStringLiteral("https://img/p") + n + ".png")
            .exec();
    }
    db::Statement s = d.prepare(
        "INSERT INTO outbox (uid, created_at, body, total, status, error, invoice, receipt) "
        "VALUES (?, ?, ?, ?, ?, NULL, ?, ?)");
    for (int i = 0; i < kSales; ++i) {
        const bool sent = i < kSales - kUnsent;
        const QString uid = uidOf(i);
        const Json body = {{"offline_uid", uid.toStdString()},
                           {"total", 21.0},
                           {"product_items", Json::array({{{"xid", "p00001"}, {"quantity", 2}}})}};
        s.bindAll(uid, QStringLiteral("2026-12-10T09:%1").arg(i, 6, 10, QLatin1Char('0')),
                  body.dump(), 21.0, sent ? "done" : "waiting",
                  sent ? Json("INV-" + std::to_string(i)) : Json(), Json({{"no", i}}).dump())
            .exec();
    }
    tx.commit();
    LocalDb::closeForTesting();
}

QByteArray readAll(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeAll(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray noise(qsizetype size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(random.bounded(256));
    return out;
}

constexpr int kPage = 4096;

// The pages (from 0) whose bytes hold text, and those of them that also hold other.
std::vector<qsizetype> pagesHolding(const QByteArray& file, const QByteArray& text,
                                    const QByteArray& alsoHolding = {}) {
    std::vector<qsizetype> pages;
    for (qsizetype at = file.indexOf(text); at >= 0; at = file.indexOf(text, at + 1)) {
        const qsizetype page = at / kPage;
        const QByteArray bytes = file.mid(page * kPage, kPage);
        if (!alsoHolding.isEmpty() && !bytes.contains(alsoHolding))
            continue;
        if (pages.empty() || pages.back() != page)
            pages.push_back(page);
    }
    return pages;
}

void overwritePage(QByteArray& file, qsizetype page, quint32 seed) {
    file.replace(page * kPage, kPage, noise(kPage, seed));
}

// The unsent sales that the page reader finds in a file (what the recovery must bring back),
// and how many sent ones.
std::set<std::string> unsentOnPages(const QString& file, int* sent = nullptr) {
    std::set<std::string> uids;
    std::map<std::string, std::string> status;
    db::PageFile pages(file);
    pages.readTable(
        "outbox",
        [&](db::PageFile::Row&& r) {
            if (r.fields.size() < 5)
                return;
            const auto* uid = std::get_if<db::PageFile::Text>(&r.fields[0]);
            const auto* st = std::get_if<db::PageFile::Text>(&r.fields[4]);
            if (!uid || !st)
                return;
            std::string& s = status[uid->utf8];
            if (s != "done")
                s = st->utf8;
        },
        [](const db::PageFile::Row& r) { return r.fields.size() == 8; });
    for (const auto& [uid, s] : status)
        if (s != "done")
            uids.insert(uid);
    if (sent)
        *sent = int(status.size() - uids.size());
    return uids;
}

// The file with its write-ahead log kept beside it: the newest sales only in the log.
void moveNewestIntoLog(const QString& file) {
    db::Database d;
    d.open(file, false);
    d.exec("PRAGMA journal_mode = WAL");
    d.exec("PRAGMA wal_autocheckpoint = 0");
    // Each of the newest sales rewritten in a commit of its own: several log frames each.
    for (int i = kSales - kUnsent; i < kSales; ++i)
        d.execute("UPDATE outbox SET error = ? WHERE uid = ?",
                  {QStringLiteral("checked"), uidOf(i)});
    d.execute(
        "INSERT INTO outbox (uid, created_at, body, total, status) VALUES (?, ?, ?, ?, ?)",
        {uidOf(kSales), "2026-12-10T10:00:00", R"({"offline_uid":"sale-02000"})", 5.0, "waiting"});
}

// The reads of a working till, each table through each of its paths. A damaged page that one
// of them meets starts the recovery, which this waits for.
void tillReads() {
    QSignalSpy recovered(&Session::I(), &Session::recovered);
    bool damaged = false;
    for (const char* sql :
         {"SELECT * FROM kv", "SELECT * FROM products",
          "SELECT item_code FROM products INDEXED BY products_code ORDER BY item_code",
          "SELECT name FROM products INDEXED BY products_name ORDER BY name",
          "SELECT * FROM outbox", "SELECT uid FROM outbox INDEXED BY outbox_created",
          "SELECT * FROM customers"}) {
        try {
            (void)LocalDb::open().query(sql);
        } catch (const db::Error& e) {
            if (db::isDamage(e)) {
                damaged = true;
                break;
            }
        }
    }
    if (damaged && recovered.isEmpty())
        QVERIFY(recovered.wait(15000));
}

}  // namespace

class TestDbRecovery : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    QString file() const { return m_dir->filePath(QString::fromLatin1(LocalDb::kFileName)); }

private Q_SLOTS:
    void init() {
        Session::I().resetForTesting();
        LocalDb::closeForTesting();
        m_dir = std::make_unique<QTemporaryDir>();
        paths::setAppSupportDir(m_dir->path());
    }
    void cleanup() {
        Session::I().resetForTesting();
        LocalDb::closeForTesting();
        paths::setAppSupportDir(QString());
        m_dir.reset();
    }

    // A sound file: the pages give every row SQLite gives, with the same values.
    void pageReaderReadsWhatSqliteReads() {
        makeShopFile(file(), QStringLiteral("http://127.0.0.1:9"));
        std::map<std::string, std::pair<std::string, double>> fromPages;
        db::PageFile pages(file());
        QVERIFY(pages.hasHeader());
        QCOMPARE(pages.userVersion(), std::optional<std::int32_t>(4));
        QVERIFY(!pages.walDamaged());
        pages.readTable("outbox", [&](db::PageFile::Row&& r) {
            QCOMPARE(int(r.fields.size()), 8);
            QVERIFY(!r.loose);
            // A REAL without a fraction is stored as an integer.
            const auto* whole = std::get_if<std::int64_t>(&r.fields[3]);
            const double total = whole ? double(*whole) : std::get<double>(r.fields[3]);
            fromPages[std::get<db::PageFile::Text>(r.fields[0]).utf8] = {
                std::get<db::PageFile::Text>(r.fields[4]).utf8, total};
        });
        int products = 0;
        pages.readTable("products", [&](db::PageFile::Row&&) { ++products; });
        QCOMPARE(pages.damagedPages(), 0);
        QCOMPARE(products, kProducts);

        db::Database d;
        d.openReadOnly(file());
        db::Statement st = d.prepare("SELECT uid, status, total FROM outbox");
        int rows = 0;
        while (st.step()) {
            ++rows;
            const auto it = fromPages.find(std::string(st.utf8(0)));
            QVERIFY(it != fromPages.end());
            QCOMPARE(it->second.first, std::string(st.utf8(1)));
            QCOMPARE(it->second.second, st.real(2));
        }
        QCOMPARE(rows, kSales);
        QCOMPARE(int(fromPages.size()), kSales);
    }

    // One damaged outbox page loses only its own rows, where a read through SQLite stops.
    void damagedPageLosesOnlyItsRows() {
        makeShopFile(file(), QStringLiteral("http://127.0.0.1:9"));
        QByteArray bytes = readAll(file());
        const std::vector<qsizetype> hit =
            pagesHolding(bytes, "\"offline_uid\":\"sale-00900\"", "sale-00901");
        QCOMPARE(int(hit.size()), 1);
        // How many sales that page held.
        const QByteArray page = bytes.mid(hit[0] * kPage, kPage);
        int onPage = 0;
        for (qsizetype at = page.indexOf("\"offline_uid\""); at >= 0;
             at = page.indexOf("\"offline_uid\"", at + 1))
            ++onPage;
        overwritePage(bytes, hit[0], 7);
        writeAll(file(), bytes);

        std::set<std::string> found;
        db::PageFile pages(file());
        pages.readTable("outbox", [&](db::PageFile::Row&& r) {
            found.insert(std::get<db::PageFile::Text>(r.fields[0]).utf8);
        });
        QCOMPARE(int(found.size()), kSales - onPage);
        QVERIFY(!found.count("sale-00900"));
        QVERIFY(found.count(uidOf(kSales - 1).toStdString()));
    }

    // A damaged interior page: its leaves are found as loose pages, every row with them.
    void damagedTreePageLosesNoRow() {
        makeShopFile(file(), QStringLiteral("http://127.0.0.1:9"));
        std::uint32_t root = 0;
        {
            db::Database d;
            d.openReadOnly(file());
            root = std::uint32_t(
                d.count("SELECT rootpage FROM sqlite_master WHERE name = ?", {"outbox"}));
        }
        QVERIFY(root > 1);
        QByteArray bytes = readAll(file());
        QCOMPARE(int(bytes.at((root - 1) * kPage)), 5);  // an interior table page
        overwritePage(bytes, root - 1, 11);
        writeAll(file(), bytes);
        db::PageFile pages(file());
        int rows = 0;
        pages.readTable(
            "outbox", [&](db::PageFile::Row&& r) { rows += r.loose ? 1 : 0; },
            [](const db::PageFile::Row& r) { return r.fields.size() == 8; });
        QCOMPARE(rows, kSales);
    }

    void damagedFiles_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("random bytes") << "random" << false;
        QTest::newRow("a text file") << "text" << false;
        QTest::newRow("cut in half") << "half" << true;
        QTest::newRow("a products page") << "products" << true;
        QTest::newRow("an outbox page") << "outbox" << true;
        QTest::newRow("a kv page") << "kv" << true;
        QTest::newRow("an index page") << "index" << true;
        QTest::newRow("two outbox pages") << "outbox2" << true;
        QTest::newRow("a damaged log") << "wal" << true;
    }

    // The start keeps the damaged file byte for byte, recovers what its pages hold into a new
    // one, sends each unsent sale found once (and no sale that was sent), tells the numbers,
    // and sells.
    void damagedFiles() {
        QFETCH(QString, damage);
        QFETCH(bool, signedIn);
        support::SyncFixture fx;
        support::SalesBook book;
        fx.scriptEmptySync("w1");
        book.serve(fx.server);
        makeShopFile(file(), fx.server.url());

        QByteArray bytes = readAll(file());
        bool withLog = false;
        if (damage == QLatin1String("random")) {
            bytes = noise(bytes.size(), 1);
        } else if (damage == QLatin1String("text")) {
            bytes = QByteArray("Shopping list\nbread\nmilk\n").repeated(2000);
        } else if (damage == QLatin1String("half")) {
            bytes.truncate(bytes.size() / 2);
        } else if (damage == QLatin1String("products")) {
            const auto hit = pagesHolding(bytes, "https://img/p05000.png");
            QCOMPARE(int(hit.size()), 1);
            overwritePage(bytes, hit[0], 2);
        } else if (damage == QLatin1String("outbox")) {
            const auto hit = pagesHolding(bytes, "\"offline_uid\":\"sale-01990\"");
            QCOMPARE(int(hit.size()), 1);
            overwritePage(bytes, hit[0], 3);
        } else if (damage == QLatin1String("kv")) {
            const auto hit = pagesHolding(bytes, kBootMarker);
            QCOMPARE(int(hit.size()), 1);
            overwritePage(bytes, hit[0], 4);
        } else if (damage == QLatin1String("index")) {
            const auto hit = pagesHolding(bytes, "code-05000");
            std::vector<qsizetype> index;
            for (qsizetype p : hit)
                if (!bytes.mid(p * kPage, kPage).contains("https://img/p05000.png"))
                    index.push_back(p);
            QVERIFY(!index.empty());
            overwritePage(bytes, index[0], 5);
        } else if (damage == QLatin1String("outbox2")) {
            const auto newest = pagesHolding(bytes, "\"offline_uid\":\"sale-01995\"");
            const auto older = pagesHolding(bytes, "\"offline_uid\":\"sale-00500\"");
            QCOMPARE(int(newest.size()), 1);
            QCOMPARE(int(older.size()), 1);
            overwritePage(bytes, newest[0], 6);
            overwritePage(bytes, older[0], 7);
        } else if (damage == QLatin1String("wal")) {
            moveNewestIntoLog(file());
            withLog = true;
            QByteArray log = readAll(file() + "-wal");
            // One frame in the middle: SQLite reads the log up to it and no further.
            const qsizetype frame = 32 + qsizetype(10) * (24 + kPage);
            QVERIFY(log.size() > frame + 24 + kPage);
            log.replace(frame + 24 + 100, 200, noise(200, 8));
            writeAll(file() + "-wal", log);
            bytes = readAll(file());
        }
        if (!withLog)
            writeAll(file(), bytes);
        const QByteArray damagedLog = withLog ? readAll(file() + "-wal") : QByteArray();
        const std::set<std::string> expected = unsentOnPages(file());

        // The start, signed in as the file says (the token is in the protected store).
        fx.secrets[Session::kTokenKey] = "tok-1";
        Session::I().setPlatform(&fx.messenger);
        support::run(Session::I().load());
        // What the till reads as it works (its product index, the sales list, the upload):
        // damage that the start did not meet is met there, and recovered then.
        tillReads();

        // The damaged file is kept aside exactly as it was.
        const QStringList kept =
            QDir(m_dir->path()).entryList({QStringLiteral("zel_till.db.damaged-*")}, QDir::Files);
        QStringList mains;
        for (const QString& k : kept)
            if (!k.endsWith(QLatin1String("-wal")) && !k.endsWith(QLatin1String("-shm")))
                mains.append(k);
        QCOMPARE(mains.size(), 1);
        const QString keptFile = m_dir->filePath(mains[0]);
        QVERIFY(readAll(keptFile) == bytes);
        if (withLog)
            QVERIFY(readAll(keptFile + "-wal") == damagedLog);

        // The new file holds every unsent sale that the pages still hold.
        db::Database& d = LocalDb::open();
        QCOMPARE(d.count("PRAGMA user_version"), std::int64_t(4));
        // (An upload that ran before the damage was met may have sent some already.)
        std::set<std::string> unsent;
        for (const Json& row : d.query("SELECT uid FROM outbox WHERE status != 'done'"))
            unsent.insert(row["uid"].get<std::string>());
        for (const std::string& uid : unsent)
            QVERIFY2(expected.count(uid), uid.c_str());
        for (const std::string& uid : expected)
            QVERIFY2(d.count("SELECT COUNT(*) FROM outbox WHERE uid = ?", {uid}) == 1, uid.c_str());
        if (damage == QLatin1String("products") || damage == QLatin1String("kv") ||
            damage == QLatin1String("index"))
            QCOMPARE(int(expected.size()), kUnsent);
        if (damage == QLatin1String("wal"))
            QCOMPARE(int(expected.size()), kUnsent + 1);
        QVERIFY(!LocalDb::get(QStringLiteral("catalog_since")));
        QCOMPARE(Session::I().signedIn(), signedIn);
        qInfo("%s: %d of %d unsent sales recovered", qPrintable(damage), int(expected.size()),
              kUnsent + (withLog ? 1 : 0));

        // The cashier's note tells the numbers once.
        const std::optional<QString> note = Session::I().recoveryNote();
        QVERIFY(note);
        // Its numbers are those of the kept file, as the recovery read it.
        int sent = 0;
        const std::set<std::string> unsentThen = unsentOnPages(keptFile, &sent);
        QVERIFY2(note->contains(QLocale(QLocale::English).toString(int(unsentThen.size())) +
                                QStringLiteral(" not yet sent")),
                 qPrintable(*note));
        QVERIFY2(note->contains(QLocale(QLocale::English).toString(int(sent)) +
                                QStringLiteral(" already with the server")),
                 qPrintable(*note));
        QVERIFY2(note->contains(QDir::toNativeSeparators(m_dir->path())), qPrintable(*note));
        Session::I().dismissRecoveryNote();
        QVERIFY(!Session::I().recoveryNote());

        if (!signedIn) {
            QCOMPARE(int(expected.size()), 0);
            QVERIFY(LocalDb::get(QStringLiteral("device_id")).has_value());
            return;
        }
        // Each unsent sale reaches the server once; no sale that was done goes again. A cycle
        // sends one batch; the next batches go as the following cycles would send them.
        QTRY_VERIFY_WITH_TIMEOUT(!Session::I().syncing() && !SessionTestAccess::uploadRunning(),
                                 15000);
        for (int batch = 0; batch < 5 && Session::I().waiting() > 0; ++batch) {
            support::run(Session::I().uploadSales());
            Session::I().countWaiting();
        }
        QCOMPARE(Session::I().waiting(), 0);
        fx.settle();
        std::set<std::string> booked = book.uids();
        QCOMPARE(booked, expected);
        QCOMPARE(book.resent(), 0);
        QCOMPARE(d.count("SELECT COUNT(*) FROM outbox WHERE status != 'done'"), std::int64_t(0));

        // And the till sells.
        fx.secrets[Session::kTokenKey] = "tok-1";
        support::run(Session::I().load());
        const QString uid = QStringLiteral("after-recovery");
        Json sale = {{"offline_uid", "after-recovery"}, {"product_items", Json::array()}};
        support::run(Session::I().queueSale(uid, sale, Json::object(), 12.0));
        QTRY_VERIFY_WITH_TIMEOUT(book.uids().count("after-recovery") == 1, 15000);
        fx.settle();
        QCOMPARE(book.resent(), 0);
    }

    // A file whose schema version is above the program's: left byte for byte, nothing beside
    // it, and the start says why.
    void laterVersionIsLeftAlone() {
        makeShopFile(file(), QStringLiteral("http://127.0.0.1:9"));
        {
            db::Database d(file());
            d.setUserVersion(99);
        }
        const QByteArray before = readAll(file());
        QVERIFY(!QFile::exists(file() + "-wal"));
        bool later = false;
        try {
            LocalDb::open();
        } catch (const db::LaterVersion& e) {
            later = true;
            QCOMPARE(e.version(), 99);
            QVERIFY(
                QString::fromUtf8(e.what()).contains(QStringLiteral("later version of Corvane")));
        }
        QVERIFY(later);
        QVERIFY(readAll(file()) == before);
        QVERIFY(!QFile::exists(file() + "-wal"));
        QVERIFY(!QFile::exists(file() + "-shm"));
        QVERIFY(QDir(m_dir->path()).entryList({QStringLiteral("zel_till.db.*")}).isEmpty());

        // Through the start, too.
        support::SyncFixture fx;
        Session::I().setPlatform(&fx.messenger);
        paths::setAppSupportDir(m_dir->path());
        QVERIFY_THROWS_EXCEPTION(db::LaterVersion, support::run(Session::I().load()));
        QVERIFY(readAll(file()) == before);
    }

    // A folder where the file should be: the start says so in plain words; nothing is moved.
    void folderInPlaceIsSaidPlainly() {
        QVERIFY(QDir(m_dir->path()).mkdir(QString::fromLatin1(LocalDb::kFileName)));
        QVERIFY(QFile(file() + "/keep.txt").open(QIODevice::WriteOnly));
        QString message;
        try {
            LocalDb::open();
        } catch (const db::Error& e) {
            message = QString::fromUtf8(e.what());
        }
        QVERIFY2(message.contains(QStringLiteral("A folder named zel_till.db")),
                 qPrintable(message));
        QVERIFY(QFile::exists(file() + "/keep.txt"));
        QVERIFY(QDir(m_dir->path()).entryList({QStringLiteral("zel_till.db.*")}).isEmpty());
    }

    // A sale paid while the file turns out damaged is kept by the journal and goes into the
    // recovered file, then to the server.
    void saleDuringDamageGoesIntoTheNewFile() {
        support::SyncFixture fx;
        support::SalesBook book;
        fx.scriptEmptySync("w1");
        book.serve(fx.server);
        makeShopFile(file(), fx.server.url());
        fx.secrets[Session::kTokenKey] = "tok-1";
        Session::I().setPlatform(&fx.messenger);
        support::run(Session::I().load());
        QTRY_VERIFY_WITH_TIMEOUT(book.uids().size() == std::size_t(kUnsent), 15000);
        fx.settle();
        support::run(Session::I().load());
        // The cycle that the start began has ended, so that the recovery's own cycle is the one
        // that carries the sale.
        QTRY_VERIFY_WITH_TIMEOUT(!Session::I().syncing() && !SessionTestAccess::uploadRunning(),
                                 kCycleMs);

        // The outbox's pages are overwritten under the running till (a failing disk).
        {
            QByteArray bytes = readAll(file());
            std::uint32_t root = 0;
            {
                db::Database probe;
                probe.openReadOnly(file());
                root = std::uint32_t(
                    probe.count("SELECT rootpage FROM sqlite_master WHERE name = ?", {"outbox"}));
            }
            QFile f(file());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.seek(qint64(root - 1) * kPage));
            QCOMPARE(f.write(noise(kPage, 9)), qint64(kPage));
        }
        const QString uid = QStringLiteral("paid-during-damage");
        Json sale = {{"offline_uid", "paid-during-damage"}, {"product_items", Json::array()}};
        QSignalSpy recovered(&Session::I(), &Session::recovered);
        bool stored = true;
        try {
            support::run(Session::I().queueSale(uid, sale, Json::object(), 9.0));
        } catch (...) {
            stored = false;
        }
        QVERIFY(stored);
        // The write met the damage: the sale waits in the journal, the file is mended, and the
        // recovery starts a cycle of its own, whose upload carries the sale.
        QTRY_COMPARE_WITH_TIMEOUT(recovered.count(), 1, kCycleMs);
        QTRY_VERIFY_WITH_TIMEOUT(!Session::I().syncing() && !SessionTestAccess::uploadRunning(),
                                 kCycleMs);
        QCOMPARE(book.uids().count("paid-during-damage"), std::size_t(1));
        fx.settle();
        QCOMPARE(book.resent(), 0);
        QCOMPARE(LocalDb::open().count("SELECT COUNT(*) FROM outbox WHERE uid = ?", {uid}),
                 std::int64_t(1));
        QVERIFY(SaleJournal::read(SaleJournal::pathFor(file())).empty());
    }
};

QTEST_GUILESS_MAIN(TestDbRecovery)
#include "test_db_recovery.moc"
