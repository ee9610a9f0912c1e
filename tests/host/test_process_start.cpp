// What the process does before its application object: how it judges the session bus from
// its environment, the answer it gives Qt when no bus can be reached, and the heap it readies
// for the start.
#include "win32/process_start.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

Q_DECLARE_METATYPE(win32::SessionBus)

namespace {

// A dbus-launch that notes each run in the file tries beside its folder.
void writeLauncher(const QTemporaryDir& home, bool executable) {
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("bin")));
    QFile launcher(home.filePath(QStringLiteral("bin/dbus-launch")));
    QVERIFY(launcher.open(QIODevice::WriteOnly));
    launcher.write("#!/bin/sh\necho run >> '" +
                   QFile::encodeName(home.filePath(QStringLiteral("tries"))) + "'\nexit 1\n");
    launcher.close();
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable)
        permissions |= QFileDevice::ExeOwner;
    QVERIFY(launcher.setPermissions(permissions));
}

// The environment of an X session without a bus, whose programs are only those in home/bin.
void clearSession(const QTemporaryDir& home) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The D-Bus library starts a bus for an X display only; nothing here connects to it.
    qputenv("DISPLAY", ":0");
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("run")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath(QStringLiteral("run"))));
    qputenv("PATH", QFile::encodeName(home.filePath(QStringLiteral("bin"))));
}

long threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

}  // namespace

class TestProcessStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each case changes the environment of this process; it is put back after it.
    void init() {
        for (const char* name : kChanged)
            m_saved[name] = qgetenv(name);
    }
    void cleanup() {
        for (const char* name : kChanged) {
            const QByteArray& value = m_saved[name];
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    void judgesTheSessionBus_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("userBus");
        QTest::addColumn<int>("launcher");  // 0 none, 1 not executable, 2 executable
        QTest::addColumn<bool>("display");
        QTest::addColumn<win32::SessionBus>("expected");
        using B = win32::SessionBus;
        const QByteArray none;
        QTest::newRow("address") << QByteArray("unix:path=/run/bus") << false << 2 << true
                                 << B::Known;
        QTest::newRow("empty address") << QByteArray("") << false << 0 << true << B::Known;
        QTest::newRow("user bus socket") << none << true << 2 << true << B::Known;
        QTest::newRow("dbus-launch on the path") << none << false << 2 << true << B::Launchable;
        QTest::newRow("dbus-launch without an X display")
            << none << false << 2 << false << B::Unreachable;
        QTest::newRow("dbus-launch not executable") << none << false << 1 << true << B::Unreachable;
        QTest::newRow("nothing") << none << false << 0 << true << B::Unreachable;
    }
    void judgesTheSessionBus() {
        QFETCH(QByteArray, address);
        QFETCH(bool, userBus);
        QFETCH(int, launcher);
        QFETCH(bool, display);
        QFETCH(win32::SessionBus, expected);
        if (expected == win32::SessionBus::Unreachable && display &&
            QFile::exists(QStringLiteral("/usr/bin/dbus-launch")))
            QSKIP("dbus-launch is installed on this machine.");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        clearSession(home);
        if (!address.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        if (userBus) {
            QFile bus(home.filePath(QStringLiteral("run/bus")));
            QVERIFY(bus.open(QIODevice::WriteOnly));
        }
        if (launcher)
            writeLauncher(home, launcher == 2);
        if (!display)
            qunsetenv("DISPLAY");
        QCOMPARE(win32::sessionBusAtStart(), expected);
    }

    // The first lookup of the session bus in this process. A dbus-launch put on the path
    // after the judgement must never run: not for the answer, nor for a later lookup, which
    // takes the answer kept.
    void noBusAnswerIsKeptWithoutALaunch() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        clearSession(home);
        writeLauncher(home, true);
        win32::answerNoSessionBus();
        QVERIFY(!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(!QDBusConnection::sessionBus().isConnected());
        QVERIFY2(!QFile::exists(home.filePath(QStringLiteral("tries"))), "dbus-launch ran");
    }

    // The start's allocations, small and middling as a page's widgets and texts are, land on
    // pages already faulted in; without the reserve each page costs a fault when first
    // written.
    void reservedHeapTakesTheStartWithoutFaults() {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
        QSKIP("The reserve is made in the C library's allocator only.");
#endif
        win32::reserveStartHeap(4 * 1024 * 1024);
        std::vector<void*> blocks;
        blocks.reserve(2000);
        const long before = threadFaults();
        for (size_t i = 0; i < 2000; ++i) {
            const size_t size = 64 + (i * 37) % 2000;
            void* block = std::malloc(size);
            std::memset(block, 0x5a, size);
            blocks.push_back(block);
        }
        const long faults = threadFaults() - before;
        for (void* block : blocks)
            std::free(block);
        // About 2 MB: some five hundred pages without the reserve.
        QVERIFY2(faults < 50, qPrintable(QStringLiteral("%1 faults").arg(faults)));
    }

private:
    static constexpr const char* kChanged[] = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "PATH",
                                               "XDG_RUNTIME_DIR"};
    std::map<const char*, QByteArray> m_saved;
};

QTEST_GUILESS_MAIN(TestProcessStart)
#include "test_process_start.moc"
