#pragma once
// Driving the real program on a virtual X display as a user does, through xdotool, and reading
// its database through sqlite3 while it runs. The limits are for a busy machine, not
// expectations of speed.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <optional>

namespace support {

inline constexpr int kProgramStartLimitMs = 60000;
inline constexpr int kProgramStepLimitMs = 15000;

// Runs xdotool; answers its output, trimmed, or nothing when it failed.
inline std::optional<QString> xdotool(const QStringList& args, int limitMs = kProgramStepLimitMs) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(limitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The output of sql on the file, or nothing when sqlite3 failed (the till may hold a write).
inline std::optional<QString> sqlite(const QString& file, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The first window whose title is exactly title, once it is mapped.
// xdotool's search gives up at once (BadWindow) when a window it walks goes away meanwhile, as
// the windows of a program that has just closed do, so a failed search is made again.
inline std::optional<QString> waitForWindow(const QString& title) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kProgramStartLimitMs) {
        const int left = int(kProgramStartLimitMs - clock.elapsed());
        const auto found = xdotool(
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')},
            std::max(left, 1));
        if (found && !found->isEmpty())
            return found->split(QLatin1Char('\n')).first();
        QTest::qWait(50);
    }
    return std::nullopt;
}

inline bool waitUntilActive(const QString& window) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kProgramStepLimitMs) {
        if (xdotool({QStringLiteral("getactivewindow")}) == window)
            return true;
        QTest::qWait(20);
    }
    return false;
}

// Types the text into the focused window, a key every delayMs.
inline bool typeKeys(const QString& text, int delayMs, int limitMs = kProgramStartLimitMs) {
    return bool(
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text},
                limitMs));
}

inline bool key(const QString& name) {
    return bool(xdotool({QStringLiteral("key"), name}));
}

}  // namespace support
