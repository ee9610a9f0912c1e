#include "core/store/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace paths {
namespace {

QString& overrideDir() {
    static QString dir;
    return dir;
}

#ifdef Q_OS_UNIX
// A folder open to the group or others becomes the user's alone (0700 at the most), a file
// likewise (0600 at the most). A link is left as it is.
void narrow(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return;
    const mode_t most = S_ISDIR(st.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    ::chmod(path.constData(), st.st_mode & most);
}
#endif

}  // namespace

QString appSupportDir() {
    QString dir = overrideDir();
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!dir.isEmpty() && !QFileInfo(dir).isDir()) {
        // The folders above it are the system's usual ones; only this one is the user's alone.
        const QFileInfo info(dir);
        QDir().mkpath(info.absolutePath());
        QDir().mkdir(info.absoluteFilePath(),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir;
}

void setAppSupportDir(const QString& folder) {
    overrideDir() = folder;
}

QString appSupportFile(const QString& name) {
    return QDir(appSupportDir()).filePath(name);
}

void protectAppSupport() {
#ifdef Q_OS_UNIX
    const QString dir = appSupportDir();
    if (dir.isEmpty())
        return;
    narrow(QFile::encodeName(dir));
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                          QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        narrow(QFile::encodeName(entry.absoluteFilePath()));
#endif
}

void keepPrivate(const QString& file) {
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(file);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    narrow(path);
#else
    Q_UNUSED(file);
#endif
}

}  // namespace paths
