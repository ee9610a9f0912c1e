#pragma once
// One till per user profile. Two tills on one database would both upload the same waiting
// sales, so a second start must not run a session of its own: the first start takes a lock
// file in the application-support folder and listens on a local socket; a later start finds
// the lock held, hands its arguments to the running till (which brings its window to the
// front) and ends.
//
//     InstanceGuard guard(paths::appSupportDir());
//     if (!guard.acquire()) co_return co_await guard.handOver(arguments);

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

class InstanceGuard : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kLockFileName = "zel_till.lock";
    // How long a later start waits for the running till to take its arguments.
    static constexpr int kHandOverTimeoutMs = 5'000;
    // The most a later start may send; the arguments of a real start are far smaller.
    static constexpr qint64 kMaxMessageBytes = 64 * 1024;

    explicit InstanceGuard(QString folder, QObject* parent = nullptr);
    ~InstanceGuard() override;

    // Takes the lock: true when this is the one till on the profile (it then answers later
    // starts), false when a running till holds it. A lock left by a till that is no longer
    // running is taken over.
    bool acquire();
    bool held() const;
    // The last acquire failed because the lock file could not be made or opened in the folder:
    // no till holds it, the folder cannot be written.
    bool cannotWrite() const;
    const QString& folder() const { return m_folder; }
    // A later start: hands the arguments to the running till. True when it took them.
    QCoro::Task<bool> handOver(QStringList arguments);

    // Tests shorten the limit.
    void setHandOverTimeout(int ms) { m_handOverTimeoutMs = ms; }
    // Where the running till listens (a socket in the user's own runtime folder).
    QString serverName() const;

Q_SIGNALS:
    // A later start handed these arguments over.
    void activated(QStringList arguments);

private:
    void serve(QLocalSocket* socket);
    void listen();

    // The lock on the profile's lock file (instance_guard.cpp).
    class ProfileLock;

    QString m_folder;
    std::unique_ptr<ProfileLock> m_lock;
    QLocalServer* m_server = nullptr;
    int m_handOverTimeoutMs = kHandOverTimeoutMs;
};
