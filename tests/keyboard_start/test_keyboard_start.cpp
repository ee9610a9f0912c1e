// Starts build/zel_till on a virtual X display with the openbox window manager and types into
// it with xdotool, as a user would: the keys typed as soon as the window is there land in the
// sign-in page's first field, and after another window was active and the till is activated
// again, typing goes on in the field that had the focus. The sign-in request the page sends
// to the fake server shows where the keys went.
#include "support/build_paths.h"
#include "support/desk/programs.h"
#include "support/fake_server.h"
#include "support/process.h"
#include "support/till_profile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using support::apiPath;
using support::FakeServer;
using support::HttpReply;
using support::Json;
using support::sqlite;

namespace {}  // namespace

class TestKeyboardStart : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QProcessEnvironment m_env;
    support::Desk m_desk;
    QString m_window;

    const int kStartLimitMs = m_desk.timings().startMs;

    void startTill(QProcess& till) {
        till.setProcessEnvironment(m_env);
        till.setProcessChannelMode(QProcess::ForwardedChannels);
        till.start(support::tillProgram(), {});
    }

    // A key every 30 ms.
    bool type(const QString& text) { return m_desk.type(text, 30); }
    bool key(const QString& name) { return m_desk.keys({name}); }
    std::optional<QString> waitForWindow(const QString& title) {
        return m_desk.waitForWindow(title);
    }
    bool waitUntilActive(const QString& window) { return m_desk.waitUntilActive(window); }
    bool activate(const QString& window) {
        return bool(
            support::xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window},
                             m_desk.timings().stepMs));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        m_env = support::tillProfile(m_home);
        QVERIFY2(m_desk.connected(), "no X display");
        // openbox has taken the screen once it announces itself on the root window.
        QVERIFY2(m_desk.startWindowManager(m_env, m_home.path()), "openbox did not start");
    }

    void cleanup() { m_desk.keepShotIfFailed(m_window); }

    void cleanupTestCase() { m_desk.stopWindowManager(); }

    void keysLandWhereTheFocusIsFromTheFirstSecond() {
        FakeServer server;
        server.on(apiPath("auth/login"), HttpReply::error(422, "Wrong password"));

        // A first start makes the database; the server address then points at the fake one.
        {
            QProcess first;
            startTill(first);
            QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
            QVERIFY(waitForWindow(QStringLiteral("Corvane")));
            support::stopProcess(first);
        }
        const QString db = QDir(m_home.filePath(QStringLiteral("data")))
                               .filePath(QStringLiteral("zel_till/zel_till.db"));
        QVERIFY(
            sqlite(db, QStringLiteral("INSERT OR REPLACE INTO kv (k, v) VALUES ('server', '%1')")
                           .arg(server.url())));

        QProcess till;
        startTill(till);
        QVERIFY2(till.waitForStarted(), qPrintable(till.errorString()));
        const std::optional<QString> window = waitForWindow(QStringLiteral("Corvane"));
        QVERIFY(window);
        m_window = *window;
        QVERIFY(waitUntilActive(*window));
        // At once: the first field has the keys.
        QVERIFY(type(QStringLiteral("0241112222")));
        // One Tab to the password (the field's "Use email" switch comes after the fields).
        QVERIFY(key(QStringLiteral("Tab")));
        QVERIFY(type(QStringLiteral("pw1")));

        // Another window takes the keyboard, then the till is activated again.
        QProcess other;
        other.setProcessEnvironment(m_env);
        other.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), QStringLiteral("Other"),
                                                 QStringLiteral("Another window")});
        QVERIFY2(other.waitForStarted(), "xmessage did not start");
        const std::optional<QString> otherWindow = waitForWindow(QStringLiteral("Other"));
        QVERIFY(otherWindow);
        QVERIFY(activate(*otherWindow));
        QVERIFY(waitUntilActive(*otherWindow));
        QVERIFY(activate(*window));
        QVERIFY(waitUntilActive(*window));
        QVERIFY(type(QStringLiteral("23")));
        QVERIFY(key(QStringLiteral("Return")));

        QVERIFY(server.waitForRequests(apiPath("auth/login"), 1, kStartLimitMs));
        const auto sent = server.requests(apiPath("auth/login"));
        QVERIFY2(sent[0].json()["email"] == Json("0241112222"), sent[0].json().dump().c_str());
        QVERIFY2(sent[0].json()["password"] == Json("pw123"), sent[0].json().dump().c_str());

        support::stopProcess(other);
        support::stopProcess(till);
    }
};

QTEST_GUILESS_MAIN(TestKeyboardStart)
#include "test_keyboard_start.moc"
