// One till per profile: the lock in the application-support folder, the hand-over of a later
// start's arguments to the running till, and locks left by tills that have ended.
#include "core/session/instance_guard.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString lockPath(const QTemporaryDir& dir) {
    return dir.filePath(QString::fromLatin1(InstanceGuard::kLockFileName));
}

}  // namespace

class TestInstanceGuard : public QObject {
    Q_OBJECT
    // The user's runtime folder, where the running till listens.
    QTemporaryDir m_runtime;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_runtime.isValid());
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    void laterStartHandsItsArgumentsOver() {
        QTemporaryDir dir;
        InstanceGuard running(dir.path());
        QVERIFY(running.acquire());
        QSignalSpy activated(&running, &InstanceGuard::activated);

        InstanceGuard later(dir.path());
        QVERIFY(!later.acquire());
        QVERIFY(!later.held());
        const QStringList arguments = {QStringLiteral("--open"), QStringLiteral("Ama Mensah"),
                                       QStringLiteral("GH₵ 20"), QString()};
        QVERIFY(support::run(later.handOver(arguments)));
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toStringList(), arguments);

        // Every later start is answered, one after another.
        InstanceGuard third(dir.path());
        QVERIFY(!third.acquire());
        QVERIFY(support::run(third.handOver({})));
        QCOMPARE(activated.count(), 2);
        QCOMPARE(activated.at(1).at(0).toStringList(), QStringList());
    }

    void profilesDoNotMeet() {
        QTemporaryDir a;
        QTemporaryDir b;
        InstanceGuard first(a.path());
        InstanceGuard second(b.path());
        QVERIFY(first.acquire());
        QVERIFY(second.acquire());
        QVERIFY(first.serverName() != second.serverName());
        QVERIFY(first.serverName().startsWith(m_runtime.path()));
    }

    // A till runs for hours: its lock is never taken for stale because of its age.
    void oldLockOfARunningTillHolds() {
        QTemporaryDir dir;
        InstanceGuard running(dir.path());
        QVERIFY(running.acquire());
        QFile lock(lockPath(dir));
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-8 * 3600),
                                 QFileDevice::FileModificationTime));
        lock.close();
        InstanceGuard later(dir.path());
        QVERIFY(!later.acquire());
        QVERIFY(QFile::exists(lockPath(dir)));
    }

    // The lock of a till that ended without letting go (killed, power cut) is taken over.
    void lockOfAnEndedTillIsTakenOver() {
        QTemporaryDir dir;
        // A lock file as a process that has ended leaves it: its pid, then its name and host.
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForFinished());
        const qint64 pid = ended.processId() ? ended.processId() : 999999;
        {
            QLockFile probe(lockPath(dir));
            QVERIFY(probe.tryLock(0));
            probe.unlock();
        }
        QFile lock(lockPath(dir));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() +
                   '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
        lock.close();

        InstanceGuard next(dir.path());
        QVERIFY(next.acquire());
        QSignalSpy activated(&next, &InstanceGuard::activated);
        InstanceGuard later(dir.path());
        QVERIFY(!later.acquire());
        QVERIFY(support::run(later.handOver({QStringLiteral("x")})));
        QCOMPARE(activated.count(), 1);
    }

    // The running till's lock keeps out a later start and an older till's QLockFile alike, and
    // the file names the process that holds it, as QLockFile reads it.
    void lockKeepsOlderTillsOut() {
        QTemporaryDir dir;
        InstanceGuard before(dir.path());
        QVERIFY(before.acquire());
        QLockFile older(lockPath(dir));
        QVERIFY(!older.tryLock(0));
        QFile content(lockPath(dir));
        QVERIFY(content.open(QIODevice::ReadOnly));
        QCOMPARE(content.readLine().trimmed(),
                 QByteArray::number(QCoreApplication::applicationPid()));
        content.close();
        QVERIFY(!InstanceGuard(dir.path()).acquire());
    }

    // A till killed while it runs leaves its lock file behind; the lock goes with the
    // process, so the next start takes it at once.
    void lockOfAKilledTillIsFreeAtOnce() {
        QTemporaryDir dir;
        // One process that takes the system's lock on the file (util-linux's flock(1) on an
        // open descriptor) and then only waits, as a till that hangs until it is killed. It
        // says so once flock(1) has ended: until then flock(1) holds the descriptor too, and a
        // kill of the shell alone would leave the lock held by it.
        QProcess holder;
        holder.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("exec 9>\"$1\" && flock 9 && echo locked && exec sleep 60"),
                      QStringLiteral("sh"), lockPath(dir)});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY(holder.canReadLine());
        QCOMPARE(holder.readLine(), QByteArray("locked\n"));
        QVERIFY(!InstanceGuard(dir.path()).acquire());
        holder.kill();
        QVERIFY(holder.waitForFinished());
        InstanceGuard next(dir.path());
        QVERIFY(next.acquire());
        QVERIFY(next.held());
    }

    // A lock held by something that does not answer: the later start learns it at once
    // instead of waiting on nobody.
    void nobodyAnswers() {
        QTemporaryDir dir;
        QLockFile other(lockPath(dir));
        QVERIFY(other.tryLock(0));
        InstanceGuard later(dir.path());
        QVERIFY(!later.acquire());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!support::run(later.handOver({})));
        QVERIFY(clock.elapsed() < InstanceGuard::kHandOverTimeoutMs / 2);
    }

    // What another program sends on the socket is read as a message or dropped; it never
    // counts as a start, and the till keeps answering real ones.
    void strayMessagesAreDropped_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("not JSON") << QByteArray("hello\n");
        QTest::newRow("no argument list") << QByteArray(R"({"arguments":5})"
                                                        "\n");
        QTest::newRow("nested too deep") << QByteArray(300, '[') + '\n';
        QTest::newRow("no line end, too long") << QByteArray(70 * 1024, 'a');
    }
    void strayMessagesAreDropped() {
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        InstanceGuard running(dir.path());
        running.setHandOverTimeout(1500);
        QVERIFY(running.acquire());
        QSignalSpy activated(&running, &InstanceGuard::activated);

        QLocalSocket stray;
        stray.connectToServer(running.serverName());
        QVERIFY(stray.waitForConnected(2000));
        stray.write(message);
        QTRY_COMPARE_WITH_TIMEOUT(stray.state(), QLocalSocket::UnconnectedState, 5000);
        QVERIFY(!stray.readAll().contains("ok"));
        QCOMPARE(activated.count(), 0);

        InstanceGuard later(dir.path());
        QVERIFY(!later.acquire());
        QVERIFY(support::run(later.handOver({QStringLiteral("a")})));
        QCOMPARE(activated.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "test_instance_guard.moc"
