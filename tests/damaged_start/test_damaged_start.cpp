// Starts the demo shop's till on a virtual X display, signs in and sells with xdotool, then
// damages its file as a failing disk does (a page of the products overwritten) with one sale
// still waiting in it, and starts it again: the till shows, keeps the damaged file aside,
// tells the cashier what it recovered, sends the waiting sale once, and a sale made then is
// booked by the shop.
#include "support/build_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <corvane/json.h>

#include <csignal>
#include <optional>
#include <set>

using Json = nlohmann::ordered_json;

namespace {

// Limits for a busy machine, not expectations of speed.
constexpr int kStartLimitMs = 90000;
constexpr int kStepLimitMs = 20000;
constexpr int kExitLimitMs = 30000;
constexpr int kKeyDelayMs = 30;
// A printer address of the test's own, apart from the demo's and other tests' printers.
const QString kPrinter = QStringLiteral("127.0.0.96");

QString sourceFile(const QString& name) {
    return QDir(support::sourceDir()).filePath(name);
}

std::optional<QString> xdotool(const QStringList& args, int limitMs = kStepLimitMs) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(limitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The output of sql on the file; it waits while the till holds a write.
std::optional<QString> sqlite(const QString& file, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-cmd"), QStringLiteral(".timeout 10000"), file, sql});
    if (!p.waitForFinished(kStepLimitMs) || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool type(const QString& text) {
    return bool(xdotool(
        {QStringLiteral("type"), QStringLiteral("--delay"), QString::number(kKeyDelayMs), text},
        kStartLimitMs));
}

bool keys(const QStringList& names) {
    return bool(xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                    QString::number(kKeyDelayMs)} +
                        names));
}

// The README's word after "<label>:" at the start of a line.
QString readmeWord(const QString& label) {
    QFile readme(sourceFile(QStringLiteral("README.md")));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\S+)\\s*$").arg(label),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(readme.readAll())).captured(1);
}

// The ids of pid's descendants, children first found.
QList<qint64> descendants(qint64 pid) {
    QList<qint64> out;
    QList<qint64> parents{pid};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        for (const QString& entry : entries) {
            bool number = false;
            const qint64 id = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromLatin1(stat.readAll());
            // pid (comm) state ppid ...
            const QStringList after =
                text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
            if (after.size() > 1 && after[1].toLongLong() == parent) {
                out << id;
                parents << id;
            }
        }
    }
    return out;
}

}  // namespace

class TestDamagedStart : public QObject {
    Q_OBJECT

    QTemporaryDir m_scratch;
    QProcess m_windowManager;
    QProcess m_demo;
    QByteArray m_output;

    QString profile() const { return m_scratch.filePath(QStringLiteral("profile")); }
    QString folder() const {
        return QDir(profile()).filePath(QStringLiteral("home/.local/share/zel_till"));
    }
    QString database() const { return QDir(folder()).filePath(QStringLiteral("zel_till.db")); }

    QString output() {
        m_output += m_demo.readAllStandardOutput();
        return QString::fromUtf8(m_output);
    }

    Json shopState() const {
        QFile f(QDir(profile()).filePath(QStringLiteral("shop.json")));
        if (!f.open(QIODevice::ReadOnly))
            return Json();
        return Json::parse(f.readAll().toStdString(), nullptr, false);
    }

    std::set<std::string> bookedUids() const {
        std::set<std::string> out;
        const Json state = shopState();
        if (state.is_object() && state.contains("sales"))
            for (const Json& s : state["sales"])
                out.insert(s["uid"].get<std::string>());
        return out;
    }

    int bookings() const {
        const Json state = shopState();
        return state.is_object() && state.contains("sales") ? int(state["sales"].size()) : 0;
    }

    double items() {
        const auto text =
            sqlite(database(), QStringLiteral("SELECT v FROM kv WHERE k = 'open_tickets'"));
        if (!text || text->isEmpty())
            return -1;
        try {
            const Json record = Json::parse(text->toStdString());
            double sum = 0;
            for (const Json& line : record["tickets"].at(record["active"].get<size_t>())["lines"])
                sum += line["qty"].get<double>();
            return sum;
        } catch (const std::exception&) {
            return -1;
        }
    }

    int products() {
        return sqlite(database(), QStringLiteral("SELECT COUNT(*) FROM products"))
            .value_or(QStringLiteral("0"))
            .toInt();
    }

    void startDemo() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("CORVANE_DEMO_PRINTER"), kPrinter);
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        m_output.clear();
        m_demo.setProcessEnvironment(env);
        m_demo.setProcessChannelMode(QProcess::SeparateChannels);
        m_demo.setReadChannel(QProcess::StandardOutput);
        m_demo.start(QStringLiteral("bash"),
                     {sourceFile(QStringLiteral("scripts/demo")), support::buildDir(), profile()});
    }

    void stopDemo() {
        if (m_demo.state() == QProcess::NotRunning)
            return;
        const QList<qint64> children = descendants(m_demo.processId());
        for (qint64 id : children)
            ::kill(pid_t(id), SIGTERM);
        m_demo.terminate();
        if (!m_demo.waitForFinished(kExitLimitMs)) {
            for (qint64 id : descendants(m_demo.processId()))
                ::kill(pid_t(id), SIGKILL);
            m_demo.kill();
            m_demo.waitForFinished(kExitLimitMs);
        }
    }

    // One till window is mapped and it has the keys. The window found at the start may still be
    // the one of the till before, which goes away a moment after its program has ended.
    bool onlyTillHasTheKeys() {
        const auto shown = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), QStringLiteral("^Corvane$")});
        const auto active = xdotool({QStringLiteral("getactivewindow")});
        return shown && active && !active->isEmpty() && *shown == *active;
    }

    std::optional<QString> tillWindow() {
        const auto found = xdotool(
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("^Corvane$")},
            kStartLimitMs);
        if (!found || found->isEmpty())
            return std::nullopt;
        return found->split(QLatin1Char('\n')).first();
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
        QVERIFY(keys({QStringLiteral("F9")}));
        QTest::qWait(1000);
        QVERIFY(keys({QStringLiteral("Return")}));
        QVERIFY(keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                      QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                      QStringLiteral("Return")}));
    }

    bool windowManagerRunning() {
        QProcess p;
        p.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        return p.waitForFinished(kStepLimitMs) &&
               QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("window id"));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_scratch.isValid());
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X display");
        QProcessEnvironment wm = QProcessEnvironment::systemEnvironment();
        wm.insert(QStringLiteral("HOME"), m_scratch.filePath(QStringLiteral("wm")));
        m_windowManager.setProcessEnvironment(wm);
        m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QVERIFY2(m_windowManager.waitForStarted(), "openbox did not start");
        QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning(), kStepLimitMs);
    }

    void cleanupTestCase() {
        stopDemo();
        m_windowManager.terminate();
        m_windowManager.waitForFinished(kExitLimitMs);
    }

    void damagedSignedInFileIsRecoveredAndSellsOn() {
        const QString login = readmeWord(QStringLiteral("Login"));
        const QString password = readmeWord(QStringLiteral("Password"));
        QVERIFY(!login.isEmpty() && !password.isEmpty());

        // A signed-in till with one sale sold and sent.
        startDemo();
        QVERIFY2(m_demo.waitForStarted(), qPrintable(m_demo.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("Password:")), kStartLimitMs);
        std::optional<QString> window = tillWindow();
        QVERIFY2(window, "no till window");
        QTRY_VERIFY_WITH_TIMEOUT(onlyTillHasTheKeys(), kStepLimitMs);
        QVERIFY(type(login));
        QVERIFY(keys({QStringLiteral("Tab")}));
        QVERIFY(type(password));
        QVERIFY(keys({QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(products() > 200 && items() == 0, kStartLimitMs);
        sell(QStringLiteral("Coca-Cola 50cl bottle"));
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(database(), QStringLiteral("SELECT status FROM outbox")),
                                  std::optional<QString>(QStringLiteral("done")), kStartLimitMs);
        QCOMPARE(bookings(), 1);
        stopDemo();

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
        startDemo();
        QVERIFY2(m_demo.waitForStarted(), qPrintable(m_demo.errorString()));
        window = tillWindow();
        QVERIFY2(window, "no till window");
        const auto kept = [this] {
            return QDir(folder()).entryList({QStringLiteral("zel_till.db.damaged-*")}, QDir::Files);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!kept().isEmpty(), kStartLimitMs);
        // The till met the damage while it worked (its product list reads every product), after
        // its own writes of the start: the kept file still holds the damaged page as it was.
        QFile keptFile(QDir(folder()).filePath(kept().first()));
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QVERIFY(keptFile.readAll().mid(target * pageSize, pageSize) == noise);
        // The note is shown once: it is forgotten as it opens.
        QTRY_VERIFY_WITH_TIMEOUT(
            sqlite(database(), QStringLiteral("SELECT COUNT(*) FROM kv WHERE k = 'recovered'")) ==
                std::optional<QString>(QStringLiteral("0")),
            kStartLimitMs);
        // The waiting sale reaches the shop once; the sent one is not sent again.
        QTRY_VERIFY_WITH_TIMEOUT(bookedUids().count("unsent-47") == 1, kStartLimitMs);
        QCOMPARE(bookings(), 2);

        // The cashier closes the note and sells once the catalogue is back.
        QTRY_VERIFY_WITH_TIMEOUT(onlyTillHasTheKeys(), kStepLimitMs);
        QVERIFY(keys({QStringLiteral("Return")}));
        QTRY_VERIFY_WITH_TIMEOUT(products() > 200 && items() == 0, kStartLimitMs);
        sell(QStringLiteral("Coca-Cola 50cl bottle"));
        QTRY_COMPARE_WITH_TIMEOUT(bookings(), 3, kStartLimitMs);
        // The shop counts the sale as it arrives; the till marks it done once the answer is in.
        QTRY_COMPARE_WITH_TIMEOUT(
            sqlite(database(),
                   QStringLiteral("SELECT COUNT(*) FROM outbox WHERE status != 'done'")),
            std::optional<QString>(QStringLiteral("0")), kStartLimitMs);
        QCOMPARE(bookings(), 3);
        stopDemo();
    }
};

QTEST_GUILESS_MAIN(TestDamagedStart)
#include "test_damaged_start.moc"
