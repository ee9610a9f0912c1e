// Starts the demo shop as ./run demo does (scripts/demo on the built tree, with a profile folder
// of its own) on a virtual X display under openbox, and sells as a newcomer does who follows
// the README: signs in with the README's Login and Password words typed by xdotool, scans a
// product's barcode, pays cash (F9, Return takes the total in cash, the last control of the
// sheet completes the sale), and then finds the sale booked by the demo server under the
// sale's offline id and its receipt's text written to the terminal by the demo printer.
#include "support/build_paths.h"
#include "support/desk/programs.h"
#include "support/loopback_address.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <corvane/json.h>

#include <optional>

using Json = nlohmann::ordered_json;
using support::sqlite;

namespace {

// A demo start on a busy machine takes longer than the desk's usual start.
constexpr support::DeskTimings kTimings{90000, 20000, 30000};
constexpr int kKeyDelayMs = 30;
QString sourceFile(const QString& name) {
    return QDir(support::sourceDir()).filePath(name);
}

}  // namespace

class TestDemoShop : public QObject {
    Q_OBJECT

    QTemporaryDir m_scratch;
    support::Desk m_desk{kTimings};
    support::DemoShop m_demo{m_scratch.filePath(QStringLiteral("profile")),
                             support::ownLoopback(97)};
    QString m_window;

    const int kStartLimitMs = kTimings.startMs;
    const int kStepLimitMs = kTimings.stepMs;

    QString database() const { return m_demo.database(); }
    QString output() { return m_demo.output(); }
    Json shopState() const { return m_demo.shopState(); }
    double items() { return m_demo.sales().items(); }
    bool type(const QString& text) { return m_desk.type(text, kKeyDelayMs); }
    bool keys(const QStringList& names) { return m_desk.keys(names, kKeyDelayMs); }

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
        const QString login = support::DemoShop::readmeWord(QStringLiteral("Login"));
        const QString password = support::DemoShop::readmeWord(QStringLiteral("Password"));
        QVERIFY2(!login.isEmpty() && !password.isEmpty(), "the README names no sign-in words");

        QVERIFY(m_demo.start());

        // The demo prints the README's words; a demo that ended instead says why.
        QVERIFY2(m_demo.waitUntilReady(kStartLimitMs), qPrintable(m_demo.errors()));
        QVERIFY2(output().contains(QRegularExpression(QStringLiteral("Login:\\s+") + login)),
                 qPrintable(output()));
        QVERIFY(output().contains(QRegularExpression(QStringLiteral("Password:\\s+") + password)));

        const auto found = m_desk.waitForWindow(QStringLiteral("Corvane"));
        QVERIFY2(found && !found->isEmpty(), "no till window");
        m_window = *found;
        QVERIFY(m_desk.waitUntilActive(m_window));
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
        QVERIFY(support::payInCash(m_desk, m_window, kKeyDelayMs));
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
        m_demo.stop();
        QVERIFY(m_demo.start());
        QVERIFY2(m_demo.waitUntilReady(kStartLimitMs), qPrintable(m_demo.errors()));
        QTRY_VERIFY_WITH_TIMEOUT(since() && !since()->isEmpty() && since() != before,
                                 kStartLimitMs);
        QCOMPARE(shopState()["sales"].size(), size_t(1));
        QCOMPARE(sqlite(database(), QStringLiteral("SELECT COUNT(*) FROM outbox")),
                 std::optional<QString>(QStringLiteral("1")));
        m_demo.stop();
    }
};

QTEST_GUILESS_MAIN(TestDemoShop)
#include "test_demo_shop.moc"
