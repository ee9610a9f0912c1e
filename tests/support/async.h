#pragma once
// Runs a coroutine to its end inside an event loop, with a time limit, so that a hang fails
// the test instead of the whole run.

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace support {

inline constexpr int kDefaultTaskTimeoutMs = 15000;

namespace detail {
// What a driven task leaves behind. It lives on the heap, shared with the driver, so that a
// task that ends after run() gave up on it writes into memory that is still there instead of
// into the stack frame of a test that has finished.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
    if (out->loop)
        out->loop->quit();
}

inline QCoro::Task<bool> asBool(QCoro::Task<void> task) {
    co_await std::move(task);
    co_return true;
}
}  // namespace detail

// Answers the task's value, rethrows its exception, throws std::runtime_error on time-out. A
// task that timed out may still end later: its result is then dropped.
template <typename T>
T run(QCoro::Task<T> task, int timeoutMs = kDefaultTaskTimeoutMs) {
    using Held = std::conditional_t<std::is_void_v<T>, bool, T>;
    auto out = std::make_shared<detail::Outcome<Held>>();
    QEventLoop loop;
    out->loop = &loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    auto driver = [&] {
        if constexpr (std::is_void_v<T>)
            return detail::drive<bool>(detail::asBool(std::move(task)), out);
        else
            return detail::drive<T>(std::move(task), out);
    }();
    if (!out->done)
        loop.exec();
    out->loop = nullptr;
    if (!out->done)
        throw std::runtime_error("task timed out");
    if (out->error)
        std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*out->value);
}

}  // namespace support
