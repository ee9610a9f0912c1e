#pragma once
// Ending a program a test started: asked to stop first, killed if it does not within the limit.

#include <QProcess>

namespace support {

inline void stopProcess(QProcess& p, int limitMs = 30000) {
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(limitMs)) {
        p.kill();
        p.waitForFinished(limitMs);
    }
}

}  // namespace support
