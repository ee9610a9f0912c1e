#pragma once
// A first-come, first-served lock for coroutines on one thread: `auto held = co_await
// lock.acquire();` waits until every earlier holder has let go. The lock passes straight to
// the next waiter, which resumes from the event loop (never inside the releasing code).

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>

class AsyncLock {
public:
    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    // Releases the lock when it goes out of scope.
    class Held {
    public:
        explicit Held(AsyncLock* lock) : m_lock(lock) {}
        Held(Held&& other) noexcept : m_lock(other.m_lock) { other.m_lock = nullptr; }
        Held& operator=(Held&&) = delete;
        Held(const Held&) = delete;
        ~Held() {
            if (m_lock)
                m_lock->release();
        }

    private:
        AsyncLock* m_lock;
    };

    class Awaiter {
    public:
        explicit Awaiter(AsyncLock* lock) : m_lock(lock) {}
        bool await_ready() const noexcept {
            if (m_lock->m_locked)
                return false;
            m_lock->m_locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { m_lock->m_waiters.push_back(waiter); }
        Held await_resume() const noexcept { return Held(m_lock); }

    private:
        AsyncLock* m_lock;
    };

    Awaiter acquire() { return Awaiter(this); }
    bool locked() const { return m_locked; }
    int waiting() const { return int(m_waiters.size()); }

private:
    void release() {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        const std::coroutine_handle<> next = m_waiters.front();
        m_waiters.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }

    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};
