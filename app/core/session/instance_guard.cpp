#include "core/session/instance_guard.h"

#include "core/net/json_reader.h"

#include <QCoreApplication>
#include <QCoroLocalSocket>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

#include <chrono>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QLockFile>
#endif

namespace {

using Json = nlohmann::ordered_json;

// The running till's answer once it has taken a later start's arguments.
constexpr char kTaken[] = "ok\n";

// {"arguments": [...]} followed by a line feed; the arguments are texts.
QByteArray messageOf(const QStringList& arguments) {
    Json list = Json::array();
    for (const QString& a : arguments)
        list.push_back(a.toStdString());
    Json message = Json::object();
    message["arguments"] = std::move(list);
    return QByteArray::fromStdString(message.dump(-1, ' ', false, Json::error_handler_t::replace)) +
           '\n';
}

// The arguments of a message, or nothing when it is not one.
std::optional<QStringList> argumentsOf(const QByteArray& line) {
    jsonread::Result read = jsonread::read(line.constData(), std::size_t(line.size()));
    if (read.status != jsonread::Status::Ok || !read.value.is_object())
        return std::nullopt;
    const auto it = read.value.find("arguments");
    if (it == read.value.end() || !it->is_array())
        return std::nullopt;
    QStringList out;
    for (const Json& a : *it)
        if (a.is_string())
            out << QString::fromStdString(a.get<std::string>());
    return out;
}

}  // namespace

#ifdef Q_OS_UNIX
// The system's exclusive lock on the open lock file (flock). The system lets go of it when the
// process ends, however it ends, so the lock of a till that crashed or lost its power is free
// again at once and is never taken for held because of its age; and taking it writes nothing
// that must reach the disk first, which a start would wait for. Qt's QLockFile takes the same
// lock on the file it holds, so a till of either kind keeps the other out; the file names the
// process that holds it the way QLockFile writes it, for an older till that reads it.
class InstanceGuard::ProfileLock {
public:
    explicit ProfileLock(const QString& path) : m_path(QFile::encodeName(path)) {}
    ~ProfileLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    bool isLocked() const { return m_fd >= 0; }
    // False also when the file cannot be made or opened (cannotWrite() then says so).
    bool tryLock() {
        m_cannotWrite = false;
        const int fd = ::open(m_path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            m_cannotWrite = true;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        // A file left wider by an earlier version is the user's alone from now on.
        ::fchmod(fd, 0600);
        m_fd = fd;
        const QByteArray holder = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                  QCoreApplication::applicationName().toUtf8() + '\n' +
                                  QSysInfo::machineHostName().toUtf8() + '\n' +
                                  QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() +
                                  '\n';
        // Only a help to whoever reads the file: the lock holds without it.
        if (::ftruncate(fd, 0) == 0) {
            const ssize_t written = ::write(fd, holder.constData(), size_t(holder.size()));
            Q_UNUSED(written);
        }
        return true;
    }
    bool cannotWrite() const { return m_cannotWrite; }

private:
    QByteArray m_path;
    int m_fd = -1;
    bool m_cannotWrite = false;
};
#else
class InstanceGuard::ProfileLock {
public:
    explicit ProfileLock(const QString& path) : m_file(path) {
        // A running till holds the lock for hours: only a lock whose process is gone is stale,
        // never one that is merely old.
        m_file.setStaleLockTime(0);
    }
    bool isLocked() const { return m_file.isLocked(); }
    bool tryLock() { return m_file.tryLock(0); }
    bool cannotWrite() const { return m_file.error() == QLockFile::PermissionError; }

private:
    QLockFile m_file;
};
#endif

InstanceGuard::InstanceGuard(QString folder, QObject* parent)
    : QObject(parent),
      m_folder(std::move(folder)),
      m_lock(std::make_unique<ProfileLock>(
          QDir(m_folder).filePath(QString::fromLatin1(kLockFileName)))) {}

InstanceGuard::~InstanceGuard() = default;

bool InstanceGuard::held() const {
    return m_lock->isLocked();
}

bool InstanceGuard::cannotWrite() const {
    return !m_lock->isLocked() && m_lock->cannotWrite();
}

QString InstanceGuard::serverName() const {
    QString folder = QDir(m_folder).canonicalPath();
    if (folder.isEmpty())
        folder = QFileInfo(m_folder).absoluteFilePath();
    const QByteArray id =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("corvane-till-") + QString::fromLatin1(id);
#ifdef Q_OS_UNIX
    // The user's own runtime folder, which nobody else may write to; the system's temporary
    // folder would let another user take the name first.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(name);
#endif
    return name;
}

bool InstanceGuard::acquire() {
    if (m_lock->isLocked())
        return true;
    if (!m_lock->tryLock())
        return false;
    listen();
    return true;
}

void InstanceGuard::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName();
    // Left by a till that ended without closing it: the lock says none runs now.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        // The till works on; a later start finds nobody to hand over to and says so.
        qWarning("Corvane: cannot listen for later starts: %s",
                 qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

void InstanceGuard::serve(QLocalSocket* socket) {
    // A start that connects and says nothing, or too much, is dropped.
    QTimer::singleShot(m_handOverTimeoutMs, socket, &QLocalSocket::abort);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::errorOccurred, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxMessageBytes)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kMaxMessageBytes + 1);
        const std::optional<QStringList> arguments = argumentsOf(line);
        if (!arguments) {
            socket->abort();
            return;
        }
        socket->write(kTaken);
        socket->disconnectFromServer();
        Q_EMIT activated(*arguments);
    });
}

QCoro::Task<bool> InstanceGuard::handOver(QStringList arguments) {
    using std::chrono::milliseconds;
    const QDeadlineTimer deadline(m_handOverTimeoutMs);
    QLocalSocket socket;
    auto awaitable = qCoro(socket);
    // Nobody listening is known at once (no such socket, or nobody behind it).
    socket.connectToServer(serverName());
    if (socket.state() == QLocalSocket::UnconnectedState)
        co_return false;
    if (!co_await awaitable.waitForConnected(milliseconds(deadline.remainingTime())))
        co_return false;
    socket.write(messageOf(arguments));
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || socket.bytesAvailable() > qint64(sizeof kTaken))
            co_return false;
        if (!co_await awaitable.waitForReadyRead(milliseconds(deadline.remainingTime())))
            co_return false;
    }
    co_return socket.readLine(sizeof kTaken) == kTaken;
}
