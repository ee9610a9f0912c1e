#pragma once
// Runs a coroutine to its end inside an event loop, with a time limit, so that a hang fails
// the test instead of the whole run.

#include <QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>

namespace support {

inline constexpr int kDefaultTaskTimeoutMs = 15000;

namespace detail {
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error,
                        bool* done, QEventLoop* loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out->emplace(co_await std::move(task));
        }
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
}  // namespace detail

// Answers the task's value, rethrows its exception, throws std::runtime_error on time-out.
template <typename T>
T run(QCoro::Task<T> task, int timeoutMs = kDefaultTaskTimeoutMs) {
    using Held = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Held> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    if constexpr (std::is_void_v<T>) {
        auto wrap = [](QCoro::Task<void> t) -> QCoro::Task<bool> {
            co_await std::move(t);
            co_return true;
        };
        auto driver = detail::drive<bool>(wrap(std::move(task)), &value, &error, &done, &loop);
        if (!done)
            loop.exec();
        if (!done)
            throw std::runtime_error("task timed out");
        if (error)
            std::rethrow_exception(error);
        return;
    } else {
        auto driver = detail::drive<T>(std::move(task), &value, &error, &done, &loop);
        if (!done)
            loop.exec();
        if (!done)
            throw std::runtime_error("task timed out");
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

}  // namespace support
