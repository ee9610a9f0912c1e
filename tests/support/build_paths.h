#pragma once
// Where the build and the sources are, for tests that start the built programs or scripts.
// CTest names both; a test started by hand finds them from its own place, as every program of
// the build is written to the build folder's root.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

namespace support {

inline QString buildDir() {
    const QString named = qEnvironmentVariable("CORVANE_BUILD_DIR");
    return named.isEmpty() ? QCoreApplication::applicationDirPath() : named;
}

// The built program.
inline QString tillProgram() {
    return QDir(buildDir()).filePath(QStringLiteral("zel_till"));
}

// The source folder the build was configured from (its cache keeps it).
inline QString sourceDir() {
    const QString named = qEnvironmentVariable("CORVANE_SOURCE_DIR");
    if (!named.isEmpty())
        return named;
    QFile cache(QDir(buildDir()).filePath(QStringLiteral("CMakeCache.txt")));
    if (!cache.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (!cache.atEnd()) {
        const QByteArray line = cache.readLine().trimmed();
        if (line.startsWith(key))
            return QString::fromLocal8Bit(line.mid(key.size()));
    }
    return QString();
}

}  // namespace support
