// Starts the demo shop as ./run demo does (scripts/demo on the built tree, with a profile folder
// of its own) on a virtual X display under openbox, and sells as a newcomer does who follows
// the README: signs in with the README's Login and Password words typed by xdotool, scans a
// product's barcode, pays cash (F9, Return takes the total in cash, the last control of the
// sheet completes the sale), and then finds the sale booked by the demo server under the
// sale's offline id and its receipt's text written to the terminal by the demo printer.
#include "support/build_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <corvane/json.h>

#include <csignal>
#include <optional>

using Json = nlohmann::ordered_json;

namespace {

// Limits for a busy machine, not expectations of speed.
constexpr int kStartLimitMs = 90000;
constexpr int kStepLimitMs = 20000;
constexpr int kExitLimitMs = 30000;
constexpr int kKeyDelayMs = 30;
// A printer address of this run's own (the port is the demo's fixed 9100), apart from the
// demo's and other tests' printers, and from this test run by another suite beside it.
QString printerAddress() {
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("127.96.%1.%2").arg((pid >> 8) & 0xff).arg(1 + pid % 250);
}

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

class TestDemoShop : public QObject {
    Q_OBJECT

    QTemporaryDir m_scratch;
    QProcess m_windowManager;
    QProcess m_demo;
    QByteArray m_output;

    QString profile() const { return m_scratch.filePath(QStringLiteral("profile")); }
    QString database() const {
        return QDir(profile()).filePath(QStringLiteral("home/.local/share/zel_till/zel_till.db"));
    }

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

    void stopDemo() {
        if (m_demo.state() == QProcess::NotRunning)
            return;
        // The launcher runs the till and the server under its own session bus; each goes by
        // its own id.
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

    // Without a display ./run says so, and how to start it in a virtual one, before it
    // installs or builds anything (a cmake or dpkg-query run would leave its mark).
    void runWithoutADisplaySaysSoFirst_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("advice");
        QTest::newRow("demo") << QStringList{QStringLiteral("demo")}
                              << QStringLiteral(
                                     "xvfb-run -a -s '-screen 0 1920x1080x24' ./run demo");
        QTest::newRow("till") << QStringList{}
                              << QStringLiteral("xvfb-run -a -s '-screen 0 1920x1080x24' ./run\n");
    }
    void runWithoutADisplaySaysSoFirst() {
        QFETCH(QStringList, args);
        QFETCH(QString, advice);
        const QString tools = m_scratch.filePath(QStringLiteral("tools"));
        QVERIFY(QDir().mkpath(tools));
        const QString mark = m_scratch.filePath(QStringLiteral("built"));
        for (const char* name : {"cmake", "dpkg-query", "apt-get", "sudo", "ninja"}) {
            QFile tool(QDir(tools).filePath(QString::fromLatin1(name)));
            QVERIFY(tool.open(QIODevice::WriteOnly));
            tool.write(QStringLiteral("#!/bin/sh\necho %1 >> '%2'\n")
                           .arg(QString::fromLatin1(name), mark)
                           .toUtf8());
            tool.close();
            tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ExeOwner);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("PATH"),
                   tools + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("bash"), QStringList{sourceFile(QStringLiteral("run"))} + args);
        QVERIFY(run.waitForFinished(kStepLimitMs));
        QCOMPARE(run.exitCode(), 1);
        const QString said = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(said.startsWith(QStringLiteral("No display")), qPrintable(said));
        QVERIFY2(said.contains(advice), qPrintable(said));
        QVERIFY2(!QFile::exists(mark), "it began to install or build");
    }

    void newcomerSellsWithTheReadmeWords() {
        const QString login = readmeWord(QStringLiteral("Login"));
        const QString password = readmeWord(QStringLiteral("Password"));
        QVERIFY2(!login.isEmpty() && !password.isEmpty(), "the README names no sign-in words");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("CORVANE_DEMO_PRINTER"), printerAddress());
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        m_demo.setProcessEnvironment(env);
        m_demo.setProcessChannelMode(QProcess::SeparateChannels);
        m_demo.setReadChannel(QProcess::StandardOutput);
        m_demo.start(QStringLiteral("bash"),
                     {sourceFile(QStringLiteral("scripts/demo")), support::buildDir(), profile()});
        QVERIFY2(m_demo.waitForStarted(), qPrintable(m_demo.errorString()));

        // The demo prints the README's words; a demo that ended instead says why.
        QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("Password:")) ||
                                     m_demo.state() == QProcess::NotRunning,
                                 kStartLimitMs);
        QVERIFY2(output().contains(QStringLiteral("Password:")),
                 m_demo.readAllStandardError().constData());
        QVERIFY2(output().contains(QRegularExpression(QStringLiteral("Login:\\s+") + login)),
                 qPrintable(output()));
        QVERIFY(output().contains(QRegularExpression(QStringLiteral("Password:\\s+") + password)));

        const auto found = xdotool(
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("^Corvane$")},
            kStartLimitMs);
        QVERIFY2(found && !found->isEmpty(), "no till window");
        const QString window = found->split(QLatin1Char('\n')).first();
        QTRY_VERIFY_WITH_TIMEOUT(xdotool({QStringLiteral("getactivewindow")}) == window,
                                 kStepLimitMs);
        // The sign-in page points at the demo shop, over https.
        const auto server =
            sqlite(database(), QStringLiteral("SELECT v FROM kv WHERE k = 'server'"));
        QVERIFY(server && server->startsWith(QStringLiteral("https://127.0.0.1:")));

        // Sign in: the login, one Tab to the password, Return.
        QVERIFY(type(login));
        QVERIFY(keys({QStringLiteral("Tab")}));
        QVERIFY(type(password));
        QVERIFY(keys({QStringLiteral("Return")}));
        // Signed in once the whole catalogue is down and the till has saved its open sale.
        QTRY_VERIFY_WITH_TIMEOUT(sqlite(database(), QStringLiteral("SELECT COUNT(*) FROM products"))
                                             .value_or("0")
                                             .toInt() > 200 &&
                                     items() == 0,
                                 kStartLimitMs);

        const auto code =
            sqlite(database(), QStringLiteral("SELECT item_code FROM products "
                                              "WHERE name = 'Coca-Cola 50cl bottle'"));
        QVERIFY(code && code->size() == 13);
        QStringList scan;
        for (QChar digit : *code)
            scan << QString(digit);
        scan << QStringLiteral("Return");
        QVERIFY(keys(scan));
        QTRY_COMPARE_WITH_TIMEOUT(items(), 1.0, kStepLimitMs);

        // Pay: the sheet opens on its amount, which holds the total; Return takes it in cash
        // (the first payment mode); backwards past the three modes is the sheet's last control.
        QVERIFY(keys({QStringLiteral("F9")}));
        QTest::qWait(1000);
        QVERIFY(keys({QStringLiteral("Return")}));
        QVERIFY(keys({QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                      QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                      QStringLiteral("Return")}));
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(database(), QStringLiteral("SELECT COUNT(*) FROM outbox")),
                                  std::optional<QString>(QStringLiteral("1")), kStepLimitMs);
        const QString uid = *sqlite(database(), QStringLiteral("SELECT uid FROM outbox"));

        // Uploaded: the till has the invoice number, and the shop booked the sale once.
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(database(), QStringLiteral("SELECT status FROM outbox")),
                                  std::optional<QString>(QStringLiteral("done")), kStartLimitMs);
        const Json state = shopState();
        QVERIFY(state.is_object());
        QCOMPARE(state["sales"].size(), size_t(1));
        QCOMPARE(QString::fromStdString(state["sales"][0]["uid"].get<std::string>()), uid);
        const Json& sale = state["sales"][0]["sale"];
        QCOMPARE(sale["product_items"].size(), size_t(1));
        QVERIFY(sale["all_payments"][0]["payment_mode_id"] == Json("pm-cash"));
        QVERIFY(sale["all_payments"][0]["amount"] == Json(8.0));
        const QString invoice =
            QString::fromStdString(state["sales"][0]["invoice"].get<std::string>());
        QCOMPARE(sqlite(database(), QStringLiteral("SELECT invoice FROM outbox")),
                 std::optional<QString>(invoice));

        // The receipt came out of the demo printer as text.
        QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("receipt printer")),
                                 kStepLimitMs);
        const QString printed = output().mid(output().indexOf(QStringLiteral("receipt printer")));
        QVERIFY2(printed.contains(QStringLiteral("Coca-Cola 50cl bottle")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("Adwoa's Mini-Mart")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("8.00")), qPrintable(printed));
        QVERIFY2(printed.contains(QStringLiteral("--- cut ---")), qPrintable(printed));

        // Started again on the same profile (a new certificate, a new port), the till is still
        // signed in, its token kept in the demo's keyring and still known to the shop: its
        // first sync downloads again, and the shop still has the one sale.
        const auto since = [this] {
            return sqlite(database(), QStringLiteral("SELECT v FROM kv WHERE k = 'catalog_since'"));
        };
        const std::optional<QString> before = since();
        QVERIFY(before && !before->isEmpty());
        stopDemo();
        m_output.clear();
        m_demo.start(QStringLiteral("bash"),
                     {sourceFile(QStringLiteral("scripts/demo")), support::buildDir(), profile()});
        QVERIFY2(m_demo.waitForStarted(), qPrintable(m_demo.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("Password:")), kStartLimitMs);
        QTRY_VERIFY_WITH_TIMEOUT(since() && !since()->isEmpty() && since() != before,
                                 kStartLimitMs);
        QCOMPARE(shopState()["sales"].size(), size_t(1));
        QCOMPARE(sqlite(database(), QStringLiteral("SELECT COUNT(*) FROM outbox")),
                 std::optional<QString>(QStringLiteral("1")));
        stopDemo();
    }
};

QTEST_GUILESS_MAIN(TestDemoShop)
#include "test_demo_shop.moc"
