#pragma once
// The awaitable answer of a dialog, a sheet or a pushed page. The widget that gives the
// answer holds an AnswerSource; the coroutine that waits holds an Answer<T> and co_awaits it.
// Closing without an answer (or the widget being destroyed) resumes the waiter with nothing.
// The waiter is always resumed later from the event loop, never inside the click or the
// destructor that closed the widget, so that it never runs on a half-destroyed widget tree.

#include "core/pending_resume.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

#include <coroutine>
#include <memory>
#include <optional>

namespace ui {

namespace detail {
struct AnswerState {
    bool done = false;
    std::optional<QVariant> value;
    std::coroutine_handle<> waiter;
};
}  // namespace detail

template <typename T>
class Answer {
public:
    explicit Answer(std::shared_ptr<detail::AnswerState> state) : m_state(std::move(state)) {}
    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> handle) { m_state->waiter = handle; }
    // Nothing when closed without an answer or when the answer is not a T.
    std::optional<T> await_resume() const {
        if (!m_state->value)
            return std::nullopt;
        if constexpr (std::is_same_v<T, QVariant>) {
            return *m_state->value;
        } else {
            if (!m_state->value->template canConvert<T>())
                return std::nullopt;
            return m_state->value->template value<T>();
        }
    }

private:
    std::shared_ptr<detail::AnswerState> m_state;
};

// Held by the widget that answers. Settles once; later calls are ignored.
class AnswerSource {
public:
    AnswerSource() : m_state(std::make_shared<detail::AnswerState>()) {}
    ~AnswerSource() { settle(std::nullopt); }
    AnswerSource(const AnswerSource&) = delete;
    AnswerSource& operator=(const AnswerSource&) = delete;

    template <typename T>
    Answer<T> answer() const {
        return Answer<T>(m_state);
    }
    bool settled() const { return m_state->done; }

    void settle(std::optional<QVariant> value) {
        if (m_state->done)
            return;
        m_state->done = true;
        m_state->value = std::move(value);
        auto handle = std::exchange(m_state->waiter, {});
        if (!handle)
            return;
        // Keeps the state alive until the waiter has read it, and counts the waiter as sure to
        // go on until it has.
        auto keep = m_state;
        auto pending = std::make_shared<PendingResume>();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle, keep, pending] { handle.resume(); },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<detail::AnswerState> m_state;
};

}  // namespace ui
