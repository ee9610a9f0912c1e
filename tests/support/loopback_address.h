#pragma once
// Loopback addresses of a test run's own. A printer listens on the fixed port 9100, so two
// tests (or two suites run side by side) that used the same address would meet each other's
// listener, or find the address taken. The whole of 127.0.0.0/8 is loopback: the test's own
// number picks the second byte and the process id the last two, so each run gets addresses
// no other run has, and none falls in 127.0.0.0/24, where the printer search looks.

#include <QCoreApplication>
#include <QString>

namespace support {

// `use` tells one address of a test apart from its others (1-254).
inline QString ownLoopback(int use) {
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("127.%1.%2.%3").arg(use).arg((pid / 250) % 256).arg(1 + pid % 250);
}

}  // namespace support
