/*
 * Resolves the application-support folder afresh on each call, so an override applies from the
 * next lookup on, and creates the folder before handing out a path inside it.
 */
#include "core/paths.h"

#include <QDir>
#include <QStandardPaths>

namespace paths {
namespace {
QString& overrideDir() {
    static QString dir;
    return dir;
}
}  // namespace

QString appSupportDir() {
    QString dir = overrideDir();
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    return dir;
}

void setAppSupportDir(const QString& folder) {
    overrideDir() = folder;
}

QString appSupportFile(const QString& name) {
    return QDir(appSupportDir()).filePath(name);
}

}  // namespace paths
