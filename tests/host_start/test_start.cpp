// The real program on a virtual X display: its main window, where and how big it opens, what
// it has loaded by its first frame, and how it ends when the user closes it.
#include "x11_windows.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Time limits for a start on a busy machine, not expectations of speed.
constexpr int kStartLimitMs = 60000;
constexpr int kExitLimitMs = 30000;

QString programPath() {
    return QDir(qEnvironmentVariable("CORVANE_BUILD_DIR")).filePath(QStringLiteral("zel_till"));
}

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

}  // namespace

class TestStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensAtItsPlaceAndEndsWithZero() {
        x11::Display display;
        QVERIFY2(display.connected(), "no X display");

        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                        QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // X and GL client libraries loaded and unloaded by Qt's xcb platform leave allocations
        // behind that the leak checker cannot attribute; the host's own leaks are checked by
        // test_host, offscreen.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));

        QProcess till;
        till.setProcessEnvironment(env);
        till.setProcessChannelMode(QProcess::ForwardedChannels);
        till.start(programPath(), {QStringLiteral("--an-argument")});
        QVERIFY2(till.waitForStarted(), qPrintable(till.errorString()));

        std::optional<x11::WindowInfo> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = display.find("Corvane")) && window->viewable,
                                 kStartLimitMs);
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

    void withoutDisplayEndsWithOne() {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("HOME"), home.path());
        QProcess till;
        till.setProcessEnvironment(env);
        till.start(programPath(), {});
        QVERIFY(till.waitForFinished(kExitLimitMs));
        QCOMPARE(till.exitStatus(), QProcess::NormalExit);
        QCOMPARE(till.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStart)
#include "test_start.moc"
