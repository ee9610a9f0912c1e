/*
 * Looks an asset up in up to three root folders and returns the first path that is a regular file.
 * The folder setting is read on each lookup, so a change affects later calls.
 */
#include "ui/assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace ui {
namespace {

QString& configured() {
    static QString folder;
    return folder;
}

// The folder of the shared object (or program) this function was linked into.
QString codeDir() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&codeDir), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

}  // namespace

void setAssetsDir(const QString& folder) {
    configured() = folder;
}

QString assetPath(const QString& relative) {
    QStringList roots;
    if (!configured().isEmpty())
        roots << configured();
    const QString code = codeDir();
    if (!code.isEmpty())
        roots << code + QStringLiteral("/assets");
    // The program's folder is known only once an application object exists; an earlier lookup goes
    // without this root.
    if (QCoreApplication::instance()) {
        roots << QCoreApplication::applicationDirPath() + QStringLiteral("/data/assets");
    }
    for (const QString& root : roots) {
        const QString path = QDir(root).filePath(relative);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

}  // namespace ui
