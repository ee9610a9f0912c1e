// The real program on a virtual X display: its main window, where and how big it opens, what
// it has loaded by its first frame, and how it ends when the user closes it.
#include "support/build_paths.h"
#include "support/x11/x11_display.h"

#include "support/till_profile.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Time limits for a start on a busy machine, not expectations of speed.
constexpr int kStartLimitMs = 60000;
constexpr int kExitLimitMs = 30000;
// A till asked to close with nothing left to do ends in well under a second.
constexpr int kCloseLimitMs = 5000;

// The libraries of a running process that the sign-in screen never needs: the browser and an
// OpenGL driver (on a machine without a graphics driver, a software renderer with its
// compiler and threads). Nothing of them may be loaded when the first frame shows.
QStringList heavyLibraries(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps)")};
    static const QRegularExpression heavy(
        QStringLiteral(R"((libQt6WebEngine\w*|libLLVM[\w.-]*|libGLX_\w+|\w+_dri)\.so)"));
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QRegularExpressionMatch m = heavy.match(QString::fromUtf8(line));
        if (m.hasMatch() && !found.contains(m.captured(1)))
            found << m.captured(1);
    }
    return found;
}

// Starts the program on a profile and waits for its window to show: the window, or nothing
// when the program did not start or its window never showed.
std::optional<x11::WindowInfo> startShown(QProcess& till, x11::Display& display,
                                          const QProcessEnvironment& env,
                                          const QStringList& arguments = {}) {
    till.setProcessEnvironment(env);
    till.start(support::tillProgram(), arguments);
    if (!till.waitForStarted())
        return std::nullopt;
    std::optional<x11::WindowInfo> window;
    const bool shown = QTest::qWaitFor(
        [&] { return (window = display.find("Corvane")) && window->viewable; }, kStartLimitMs);
    return shown ? window : std::nullopt;
}

}  // namespace

class TestStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensAtItsPlaceAndEndsWithZero() {
        x11::Display display;
        QVERIFY2(display.connected(), "no X display");

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QProcessEnvironment env = support::tillProfile(home);

        QProcess till;
        till.setProcessChannelMode(QProcess::ForwardedChannels);
        const std::optional<x11::WindowInfo> window =
            startShown(till, display, env, {QStringLiteral("--an-argument")});
        QVERIFY2(window, qPrintable(till.errorString()));
        QCOMPARE(window->x, 10);
        QCOMPARE(window->y, 10);
        QCOMPARE(window->width, 1280);
        QCOMPARE(window->height, 720);
        QCOMPARE(till.state(), QProcess::Running);
        const QStringList heavy = heavyLibraries(till.processId());
        QVERIFY2(heavy.isEmpty(), qPrintable(heavy.join(QStringLiteral(", "))));

        display.askToClose(window->id);
        QVERIFY(till.waitForFinished(kExitLimitMs));
        QCOMPARE(till.exitStatus(), QProcess::NormalExit);
        QCOMPARE(till.exitCode(), 0);
    }

    // Without a session bus the D-Bus library tries dbus-launch for the first user of the bus
    // (Qt's accessibility bridge at the first text of the sign-in page). The program looks the
    // bus up once, on a thread of its own started before the application library is loaded,
    // and every later user takes that answer: dbus-launch is tried once in the whole run, and
    // the window still shows and closes. Which of the lookup and the loading of the library
    // comes first is the scheduler's choice, so the test does not ask. A dbus-launch first on
    // the path notes each try.
    void sessionBusIsLookedUpOnce() {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("Under the address checker the program leaves the lookup to Qt's first use.");
#endif
        if (QFile::exists(QStringLiteral("/usr/bin/dbus-launch")))
            QSKIP("The D-Bus library would run the installed dbus-launch instead.");
        x11::Display display;
        QVERIFY2(display.connected(), "no X display");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = support::tillProfile(home);
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("bin")));
        const QString tries = home.filePath(QStringLiteral("tries"));
        QFile launcher(home.filePath(QStringLiteral("bin/dbus-launch")));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.write("#!/bin/sh\necho tried >> '" + QFile::encodeName(tries) + "'\nexit 1\n");
        launcher.close();
        launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ExeOwner);
        env.insert(QStringLiteral("PATH"), home.filePath(QStringLiteral("bin")) + QLatin1Char(':') +
                                               env.value(QStringLiteral("PATH")));

        QProcess till;
        till.setProcessChannelMode(QProcess::ForwardedChannels);
        const std::optional<x11::WindowInfo> window = startShown(till, display, env);
        QVERIFY2(window, qPrintable(till.errorString()));
        display.askToClose(window->id);
        QVERIFY(till.waitForFinished(kExitLimitMs));
        QCOMPARE(till.exitCode(), 0);

        QFile noted(tries);
        QVERIFY2(noted.open(QIODevice::ReadOnly), "dbus-launch was never tried");
        QCOMPARE(noted.readAll(), QByteArray("tried\n"));
    }

    // The session-bus lookup thread starts before the application object. Had it become Qt's
    // main thread, Qt would warn so and the window would ignore the close: now and then, one
    // start in ten to thirty on this machine, more under load. Many starts on one profile, as
    // a cashier starts and closes the till again and again.
    void closesAtEveryStart() {
        x11::Display display;
        QVERIFY2(display.connected(), "no X display");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QProcessEnvironment env = support::tillProfile(home);
        for (int start = 0; start < 16; ++start) {
            QProcess till;
            const std::optional<x11::WindowInfo> window = startShown(till, display, env);
            QVERIFY2(window, qPrintable(till.errorString()));
            display.askToClose(window->id);
            const bool ended = till.waitForFinished(kCloseLimitMs);
            const QByteArray said = till.readAllStandardError();
            QVERIFY2(!said.contains("not created in the main() thread"), said.constData());
            QVERIFY2(ended, qPrintable(QStringLiteral("start %1 ignored the close").arg(start)));
            QCOMPARE(till.exitCode(), 0);
            QTRY_VERIFY(!display.find("Corvane"));
        }
    }

    void withoutDisplayEndsWithOne() {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), home.path());
        QProcess till;
        till.setProcessEnvironment(env);
        till.start(support::tillProgram(), {});
        QVERIFY(till.waitForFinished(kExitLimitMs));
        QCOMPARE(till.exitStatus(), QProcess::NormalExit);
        QCOMPARE(till.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStart)
#include "test_start.moc"
