// Starts the demo shop's till on a virtual X display, signs in and sells with xdotool, then
// damages its file as a failing disk does (a page of the products overwritten) with one sale
// still waiting in it, and starts it again: the till shows, keeps the damaged file aside,
// tells the cashier what it recovered, sends the waiting sale once, and a sale made then is
// booked by the shop.
#include "support/desk/programs.h"
#include "support/loopback_address.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <corvane/json.h>

#include <optional>
#include <set>

using Json = nlohmann::ordered_json;
using support::sqlite;

namespace {

// A start on a damaged file on a busy machine takes longer than the desk's usual start.
constexpr support::DeskTimings kTimings{90000, 20000, 30000};
constexpr int kKeyDelayMs = 30;
// A printer address of the test's own, apart from the demo's and other tests' printers.
const QString kPrinter = support::ownLoopback(96);

}  // namespace

class TestDamagedStart : public QObject {
    Q_OBJECT

    QTemporaryDir m_scratch;
    support::Desk m_desk{kTimings};
    support::DemoShop m_demo{m_scratch.filePath(QStringLiteral("profile")), kPrinter};
    QString m_window;

    const int kStartLimitMs = kTimings.startMs;
    const int kStepLimitMs = kTimings.stepMs;

    QString folder() const { return m_demo.folder(); }
    QString database() const { return m_demo.database(); }
    QString output() { return m_demo.output(); }

    std::set<std::string> bookedUids() const {
        std::set<std::string> out;
        const Json state = m_demo.shopState();
        if (state.is_object() && state.contains("sales"))
            for (const Json& s : state["sales"])
                out.insert(s["uid"].get<std::string>());
        return out;
    }

    int bookings() const {
        const Json state = m_demo.shopState();
        return state.is_object() && state.contains("sales") ? int(state["sales"].size()) : 0;
    }

    double items() { return m_demo.sales().items(); }

    int products() {
        return sqlite(database(), QStringLiteral("SELECT COUNT(*) FROM products"))
            .value_or(QStringLiteral("0"))
            .toInt();
    }

    // Whether check() comes true within the start limit. A QTRY wait reads its condition once more
    // after it came true, and a read of the file the till is busy with (the sqlite3 program
    // started under load) can fail a moment after it answered; this takes the first true answer.
    template <typename Check>
    bool cameTrue(Check check) const {
        return QTest::qWaitFor(check, kStartLimitMs);
    }

    bool type(const QString& text) { return m_desk.type(text, kKeyDelayMs); }
    bool keys(const QStringList& names) { return m_desk.keys(names, kKeyDelayMs); }

    // The till's window, once it is the one shown and it has the keys (the window of the till
    // before may still be there a moment after its program has ended).
    bool tillHasTheKeys() {
        m_window.clear();
        if (!m_desk.waitUntilOnlyActive(QStringLiteral("Corvane")))
            return false;
        m_window = m_desk.activeWindow().value_or(QString());
        return !m_window.isEmpty();
    }

    // Scans the product's code and pays in cash, as the demo test does.
    void sell(const QString& name) {
        const auto code =
            sqlite(database(),
                   QStringLiteral("SELECT item_code FROM products WHERE name = '%1'").arg(name));
        QVERIFY(code && !code->isEmpty());
        QStringList scan;
        for (QChar digit : *code)
            scan << QString(digit);
        scan << QStringLiteral("Return");
        QVERIFY(keys(scan));
        QTRY_COMPARE_WITH_TIMEOUT(items(), 1.0, kStepLimitMs);
        QVERIFY(support::payInCash(m_desk, m_window));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_scratch.isValid());
        QVERIFY2(m_desk.connected(), "no X display");
        QVERIFY2(m_desk.startWindowManager(QProcessEnvironment::systemEnvironment(),
                                           m_scratch.filePath(QStringLiteral("wm"))),
                 "openbox did not start");
    }

    void cleanup() { m_desk.keepShotIfFailed(m_window); }

    void cleanupTestCase() {
        m_demo.stop();
        m_desk.stopWindowManager();
    }

    void damagedSignedInFileIsRecoveredAndSellsOn() {
        const QString login = support::DemoShop::readmeWord(QStringLiteral("Login"));
        const QString password = support::DemoShop::readmeWord(QStringLiteral("Password"));
        QVERIFY(!login.isEmpty() && !password.isEmpty());

        // A signed-in till with one sale sold and sent.
        QVERIFY(m_demo.start());
        QVERIFY2(m_demo.waitUntilReady(kStartLimitMs), qPrintable(m_demo.errors()));
        QVERIFY2(m_desk.waitForWindow(QStringLiteral("Corvane")), "no till window");
        QVERIFY(tillHasTheKeys());
        QVERIFY(type(login));
        QVERIFY(keys({QStringLiteral("Tab")}));
        QVERIFY(type(password));
        QVERIFY(keys({QStringLiteral("Return")}));
        QVERIFY(cameTrue([this] { return products() > 200 && items() == 0; }));
        sell(QStringLiteral("Coca-Cola 50cl bottle"));
        QVERIFY(cameTrue([this] {
            return sqlite(database(), QStringLiteral("SELECT status FROM outbox")) ==
                   std::optional<QString>(QStringLiteral("done"));
        }));
        QCOMPARE(bookings(), 1);
        m_demo.stop();

        // One sale not yet sent (a copy of the first under an id of its own), everything in
        // the file itself, then a page of the products overwritten.
        QVERIFY(sqlite(database(),
                       QStringLiteral("INSERT INTO outbox (uid, created_at, body, total, status, "
                                      "receipt) SELECT 'unsent-47', created_at, replace(body, uid, "
                                      "'unsent-47'), total, 'waiting', receipt FROM outbox")));
        QVERIFY(sqlite(database(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        QFile file(database());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype pageSize = 4096;
        // A page of the products table that holds a product not sold (the outbox's receipts
        // name the sold one).
        const std::optional<QString> other = sqlite(
            database(), QStringLiteral("SELECT name FROM products WHERE name != 'Coca-Cola 50cl "
                                       "bottle' ORDER BY rowid LIMIT 1 OFFSET 100"));
        QVERIFY(other && !other->isEmpty());
        const QByteArray needle = other->toUtf8();
        qsizetype target = -1;
        for (qsizetype at = bytes.indexOf(needle); at >= 0 && target < 0;
             at = bytes.indexOf(needle, at + 1)) {
            const QByteArray page = bytes.mid((at / pageSize) * pageSize, pageSize);
            if (page.at(0) == 13 && !page.contains("offline_uid"))  // a table's leaf page
                target = at / pageSize;
        }
        QVERIFY(target > 0);
        QRandomGenerator random(47);
        QByteArray noise(pageSize, Qt::Uninitialized);
        for (char& c : noise)
            c = char(random.bounded(256));
        QVERIFY(file.seek(target * pageSize));
        QCOMPARE(file.write(noise), pageSize);
        file.close();

        // Started again: the till shows, keeps the damaged file aside as it was, and tells.
        QVERIFY(m_demo.start());
        QVERIFY2(m_desk.waitForWindow(QStringLiteral("Corvane")), "no till window");
        const auto kept = [this] {
            return QDir(folder()).entryList({QStringLiteral("zel_till.db.damaged-*")}, QDir::Files);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!kept().isEmpty(), kStartLimitMs);
        // The till met the damage while it worked (its product list reads every product), after
        // its own writes of the start: the kept file still holds the damaged page as it was.
        QFile keptFile(QDir(folder()).filePath(kept().first()));
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QVERIFY(keptFile.readAll().mid(target * pageSize, pageSize) == noise);
        // The note is shown once: it is forgotten as it opens. Until it shows, the file is
        // still being made and the key may not be there yet.
        QVERIFY(tillHasTheKeys());
        QVERIFY2(m_desk.waitForPixels(m_window, support::Till::showsPopup, kStartLimitMs),
                 "no note shown");
        QVERIFY(cameTrue([this] {
            return sqlite(database(),
                          QStringLiteral("SELECT COUNT(*) FROM kv WHERE k = 'recovered'")) ==
                   std::optional<QString>(QStringLiteral("0"));
        }));
        // The waiting sale reaches the shop once; the sent one is not sent again.
        QTRY_VERIFY_WITH_TIMEOUT(bookedUids().count("unsent-47") == 1, kStartLimitMs);
        QCOMPARE(bookings(), 2);

        // The cashier closes the note and sells once the catalogue is back.
        QVERIFY(tillHasTheKeys());
        QVERIFY(keys({QStringLiteral("Return")}));
        QVERIFY(cameTrue([this] { return products() > 200 && items() == 0; }));
        sell(QStringLiteral("Coca-Cola 50cl bottle"));
        QTRY_COMPARE_WITH_TIMEOUT(bookings(), 3, kStartLimitMs);
        // The shop counts the sale as it arrives; the till marks it done once the answer is in.
        QVERIFY(cameTrue([this] {
            return sqlite(database(),
                          QStringLiteral("SELECT COUNT(*) FROM outbox WHERE status != 'done'")) ==
                   std::optional<QString>(QStringLiteral("0"));
        }));
        QCOMPARE(bookings(), 3);
        m_demo.stop();
    }
};

QTEST_GUILESS_MAIN(TestDamagedStart)
#include "test_damaged_start.moc"
