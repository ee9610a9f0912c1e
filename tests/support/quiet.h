#pragma once
// Waits for the end of what the program started on its own: no server request runs and no
// suspended task is due to be resumed without the user (a dialog's answer not yet delivered, a
// platform call not yet answered), and that stays so once the events already posted have been
// delivered. A check that an action led to nothing waits for this first, so that it sees what
// the action's task went on to do, not only what it had done so far.

#include "core/net/api.h"
#include "core/pending_resume.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <algorithm>

namespace support {

// Generous: it only runs out when a task never reaches its next stop, which fails the test.
inline constexpr int kQuietMs = 20000;

namespace detail {
// Waits until still() holds twice in a row with the posted events delivered in between: a task
// that ends by posting the start of another one is not taken for the end of the work.
template <typename Still>
[[nodiscard]] bool holdsAfterPostedEvents(Still still, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (int streak = 0; streak < 2;) {
        if (!QTest::qWaitFor(still, int(std::max<qint64>(deadline.remainingTime(), 0))))
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        streak = still() ? streak + 1 : 0;
    }
    return true;
}
}  // namespace detail

// No request runs and no task is due to be resumed.
[[nodiscard]] inline bool quiet(int timeoutMs = kQuietMs) {
    return detail::holdsAfterPostedEvents(
        [] { return PendingResume::count() == 0 && Api::exchangesRunning() == 0; }, timeoutMs);
}

// No task is due to be resumed, while a request may still run (one held on purpose by the
// test): every task has gone on to its next stop.
[[nodiscard]] inline bool resumed(int timeoutMs = kQuietMs) {
    return detail::holdsAfterPostedEvents([] { return PendingResume::count() == 0; }, timeoutMs);
}

}  // namespace support
