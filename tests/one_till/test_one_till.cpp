// The real program started twice on one user profile, on a virtual X display: the second
// start hands over to the running till, which comes to the front, and ends with 0 without a
// window or a session of its own. A till killed without letting go does not stop the next.
#include "support/build_paths.h"
#include "support/x11/x11_display.h"

#include "support/till_profile.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Limits for a start on a busy machine, not expectations of speed.
constexpr int kStartLimitMs = 60000;
constexpr int kExitLimitMs = 30000;

const std::string kTitle = "Corvane";

void start(QProcess& till, const QProcessEnvironment& env, const QStringList& arguments = {}) {
    till.setProcessEnvironment(env);
    till.setProcessChannelMode(QProcess::ForwardedChannels);
    till.start(support::tillProgram(), arguments);
}

void stop(QProcess& till) {
    if (till.state() == QProcess::NotRunning)
        return;
    till.kill();
    till.waitForFinished(kExitLimitMs);
}

}  // namespace

class TestOneTill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartHandsOverAndEndsWithZero() {
        x11::Display x;
        QVERIFY2(x.connected(), "no X display");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QProcessEnvironment env = support::tillProfile(home);

        QProcess first;
        start(first, env);
        QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(x.viewable(kTitle).size(), std::size_t(1), kStartLimitMs);
        const unsigned long window = x.viewable(kTitle).front();

        // Another program's window over the till, as when the cashier works in another one.
        const unsigned long cover = x.cover(0, 0, 1920, 1080);
        QTRY_VERIFY(x.position(cover) > x.position(window));

        QProcess second;
        start(second, env, {QStringLiteral("--from-the-icon"), QStringLiteral("Kofi Stores")});
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        const bool ended = second.waitForFinished(kStartLimitMs);
        if (!ended)
            stop(second);
        QVERIFY2(ended, "the second start runs a till of its own");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // The running till came to the front; there never was a second window.
        QTRY_VERIFY_WITH_TIMEOUT(x.position(window) > x.position(cover), 10000);
        QCOMPARE(x.viewable(kTitle), std::vector<unsigned long>({window}));
        QCOMPARE(first.state(), QProcess::Running);
        const QString folder = home.filePath(QStringLiteral("data/zel_till"));
        QVERIFY(!QFile::exists(QDir(folder).filePath(QStringLiteral("startup-error.log"))));

        // Killed without a chance to let go: the next start is the till.
        first.kill();
        QVERIFY(first.waitForFinished(kExitLimitMs));
        QTRY_VERIFY_WITH_TIMEOUT(x.viewable(kTitle).empty(), 10000);
        QProcess third;
        start(third, env);
        QVERIFY2(third.waitForStarted(), qPrintable(third.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(x.viewable(kTitle).size(), std::size_t(1), kStartLimitMs);
        x.askToClose(x.viewable(kTitle).front());
        const bool closed = third.waitForFinished(kExitLimitMs);
        if (!closed)
            stop(third);
        QVERIFY(closed);
        QCOMPARE(third.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOneTill)
#include "test_one_till.moc"
