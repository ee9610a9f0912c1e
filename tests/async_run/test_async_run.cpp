#include "support/async.h"

#include <QCoroTimer>
#include <QTest>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;

// Ends when its flag is raised, however long that takes.
QCoro::Task<int> untilRaised(std::shared_ptr<bool> raised, int value) {
    while (!*raised)
        co_await QCoro::sleepFor(1ms);
    co_return value;
}

QCoro::Task<void> raiseAfter(std::shared_ptr<bool> raised, std::shared_ptr<bool> done) {
    co_await QCoro::sleepFor(1ms);
    *raised = true;
    // The abandoned task ends during these steps, inside this run's loop.
    for (int i = 0; i < 20; ++i)
        co_await QCoro::sleepFor(1ms);
    *done = true;
}

}  // namespace

class AsyncRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersTheValue() {
        QCOMPARE(support::run(untilRaised(std::make_shared<bool>(true), 7)), 7);
    }

    // A task that outlived its time limit ends later, while another run waits: its end must
    // not reach the frame of the run that gave up on it (whose place on the stack the second
    // run now holds), so the second run still waits for its own task.
    void timedOutTaskEndsLater() {
        auto raised = std::make_shared<bool>(false);
        bool threw = false;
        try {
            (void)support::run(untilRaised(raised, 1), 1);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        QVERIFY(threw);
        auto done = std::make_shared<bool>(false);
        support::run(raiseAfter(raised, done));
        QVERIFY(*done);
    }
};

QTEST_GUILESS_MAIN(AsyncRunTest)
#include "test_async_run.moc"
