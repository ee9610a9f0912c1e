// Crash safety of the outbox: a till process queueing sales (which upload in the background to
// the fake server) is killed with SIGKILL at random moments and started again on the same
// database, many times over. No sale it reported queued may be lost, the file must stay
// intact, stock must match the sales, and every sale must reach the server, where a sale sent
// again is the same sale.
//
// The same program is the till: started with --till it runs one till process (see tillMain).
#include "core/cart.h"
#include "core/receipts/records.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "support/async.h"
#include "support/fake_sales.h"
#include "support/fake_secure_store.h"
#include "support/fake_server.h"
#include "support/sync_fixture.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <map>
#include <set>

using corvane::Json;

namespace {

// How often the till is killed, and the limits of one run; tests elsewhere may lower them.
constexpr int kKills = 60;
constexpr int kLatestKillMs = 300;  // a kill lands at most this long after the trigger
constexpr int kDrainLimitMs = 30000;
constexpr int kUploadDelayMs = 15;  // the server answers a batch this long after booking it
constexpr double kStartStock = 100000;
const char* const kProducts[] = {"p1", "p2", "p3"};

// ---- The till process ----

Json productRow(const char* xid) {
    return {{"xid", xid}, {"name", std::string("Product ") + xid}, {"price", 10.5}};
}

// Queues sales until killed, printing "queued <uid>" once each is stored.
QCoro::Task<void> queueForever() {
    for (int i = 0;; ++i) {
        const char* xid = kProducts[i % 3];
        const double qty = 1 + i % 4;
        FinishedSale sale;
        sale.sale = SaleInput::fromTicket(Ticket(1, {.lines = {CartLine(productRow(xid), qty)}}));
        sale.settlement = settle(
            {Payment(QStringLiteral("m1"), QStringLiteral("Cash"), sale.sale.total, QString())},
            sale.sale.total);
        sale.offlineId = newOfflineId();
        sale.moment = QDateTime::currentDateTime();
        const ShopFacts shop = ShopFacts::fromSession();
        co_await Session::I().queueSale(sale.offlineId, saleRecord(sale, shop),
                                        receiptRecord(sale, shop), sale.sale.total);
        std::printf("queued %s\n", qPrintable(sale.offlineId));
        std::fflush(stdout);
        co_await QCoro::sleepFor(std::chrono::milliseconds(3));
    }
}

// Uploads until nothing waits; false when the limit passes first.
QCoro::Task<bool> drain() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kDrainLimitMs) {
        try {
            co_await Session::I().uploadSales();
        } catch (...) {
        }
        Session::I().countWaiting();
        if (Session::I().waiting() == 0)
            co_return true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
    co_return false;
}

// --till queue|drain <folder>: one till on the database in folder, signed in by the parent.
int tillMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 64;
    const bool queue = qstrcmp(argv[2], "queue") == 0;
    corvane::Messenger messenger;
    support::FakeSecureStore store(messenger);
    store.setValue(QString::fromLatin1(Session::kTokenKey), QStringLiteral("tok-1"));
    paths::setAppSupportDir(QString::fromLocal8Bit(argv[3]));
    Session::I().setPlatform(&messenger);
    try {
        support::run(Session::I().load());  // signed in: the first cycle starts uploading
        if (!queue) {
            const bool drained = support::run(drain(), kDrainLimitMs + 5000);
            // The network client's thread goes while the application object exists: left to
            // the end of the process, it can still be handling an event while the program's
            // globals are destroyed under it. The sync cycle that the start began ends first,
            // so that nothing is still on its way back to the client.
            const bool settled =
                QTest::qWaitFor([] { return !Session::I().syncing(); }, kDrainLimitMs);
            Session::I().releaseClientsForTesting();
            return drained && settled ? 0 : 2;
        }
        auto sales = queueForever();
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "till failed: %s\n", e.what());
        return 3;
    }
}

// ---- The test ----

std::set<std::string> reportedIds(const QByteArray& output) {
    std::set<std::string> ids;
    for (const QByteArray& line : output.split('\n')) {
        // A line cut short by the kill has no newline after it and is not taken.
        if (line.startsWith("queued ") && line.size() == 7 + 36)
            ids.insert(line.mid(7).toStdString());
    }
    return ids;
}

}  // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    support::SalesBook m_book;
    support::FakeServer m_server;

    QProcess* till(const char* mode) {
        auto* p = new QProcess(this);
        p->setProgram(QCoreApplication::applicationFilePath());
        p->setArguments({QStringLiteral("--till"), QString::fromLatin1(mode), m_dir.path()});
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start();
        return p;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_book.serve(m_server, kUploadDelayMs);
        m_server.on(support::apiPath("pos-sync/bootstrap"),
                    support::HttpReply::data(support::bootstrapFor("w1")));
        m_server.on(support::apiPath("pos-sync/catalog"),
                    support::HttpReply::data(support::page("products", Json::array())));
        m_server.on(support::apiPath("pos-sync/customers"),
                    support::HttpReply::data(support::page("customers", Json::array())));

        paths::setAppSupportDir(m_dir.path());
        db::Database& d = LocalDb::open();
        LocalDb::set(QStringLiteral("server"), m_server.url());
        LocalDb::set(QStringLiteral("warehouse"), QStringLiteral("w1"));
        LocalDb::setJson(QStringLiteral("user"), Json{{"name", "Efua"}});
        LocalDb::setJson(QStringLiteral("boot"), support::bootstrapFor("w1"));
        for (const char* xid : kProducts)
            d.execute(
                "INSERT INTO products (xid, name, product_type, price, stock) "
                "VALUES (?, ?, 'single', 10.5, ?)",
                {xid, QStringLiteral("Product ") + QLatin1String(xid), kStartStock});
        LocalDb::closeForTesting();
    }

    void killedTillsLoseNothing() {
        QRandomGenerator random(20261216);
        std::set<std::string> reported;
        int kills = 0;
        for (int run = 0; run < kKills; ++run) {
            QProcess* p = till("queue");
            QVERIFY2(p->waitForStarted(5000), qPrintable(p->errorString()));
            // Half the kills come at any moment from the start (loading, the first cycle's
            // upload of what an earlier run left), half while sales are being queued.
            if (run % 2 == 1)
                QTRY_VERIFY_WITH_TIMEOUT(p->bytesAvailable() > 0 || p->state() != QProcess::Running,
                                         10000);
            QTest::qWait(int(random.bounded(kLatestKillMs)));
            QVERIFY2(p->state() == QProcess::Running, p->readAllStandardError().constData());
            p->kill();  // SIGKILL
            QVERIFY(p->waitForFinished(5000));
            QCOMPARE(p->exitStatus(), QProcess::CrashExit);
            ++kills;
            const std::set<std::string> ids = reportedIds(p->readAllStandardOutput());
            reported.insert(ids.begin(), ids.end());
            delete p;
        }

        // A last run, left alone, uploads whatever is still waiting.
        QProcess* last = till("drain");
        const bool finished = last->waitForFinished(kDrainLimitMs + 10000);
        const QByteArray said = last->readAllStandardError();
        QVERIFY2(finished, said.constData());
        QVERIFY2(last->exitCode() == 0, said.constData());
        delete last;

        db::Database d(m_dir.filePath(QString::fromLatin1(LocalDb::kFileName)));
        QCOMPARE(d.scalar("PRAGMA integrity_check").get<std::string>(), std::string("ok"));
        std::set<std::string> outbox;
        std::map<std::string, double> sold;
        for (const Json& row : d.query("SELECT uid, status, body FROM outbox")) {
            const std::string uid = row["uid"].get<std::string>();
            outbox.insert(uid);
            QCOMPARE(row["status"].get<std::string>(), std::string("done"));
            const Json body = Json::parse(row["body"].get<std::string>());
            for (const Json& item : body["product_items"])
                sold[item["xid"].get<std::string>()] += item["quantity"].get<double>();
        }
        for (const std::string& uid : reported)
            QVERIFY2(outbox.count(uid) == 1, uid.c_str());
        QVERIFY2(m_book.uids() == outbox, "the server's sales differ from the outbox");
        for (const char* xid : kProducts) {
            const double stock =
                d.scalar("SELECT stock FROM products WHERE xid = ?", {xid}).get<double>();
            QCOMPARE(stock, kStartStock - sold[xid]);
        }
        QVERIFY2(reported.size() > std::size_t(kKills), "too few sales were queued to tell");
        std::printf(
            "crash safety: %d kills, %zu sales reported queued, %zu in the outbox, "
            "%d resent to the server\n",
            kills, reported.size(), outbox.size(), m_book.resent());
    }
};

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--till") == 0)
        return tillMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestCrashSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash_safety.moc"
