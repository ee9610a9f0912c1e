/*
 * Captures raw call stacks with glibc's backtrace and turns them into text. While at least one
 * Recording lives, noteThrow() stores each throw's frames in a ring of sixteen entries, under a
 * lock. of() later searches that ring by the exception object's address and falls back to the
 * stack of the moment. Names are looked up only when a text is asked for, so a throw pays just for
 * the capture and a copy.
 */
#include "core/stack_trace.h"

#include <QStringList>

#include <array>
#include <atomic>
#include <mutex>

#if defined(__GLIBC__)
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <typeinfo>
#endif

namespace stacktrace {

namespace {

constexpr int kMaxFrames = 64;

struct Noted {
    const void* thrown = nullptr;
    std::array<void*, kMaxFrames> frames{};
    int count = 0;
};

// The last throws noted, newest at next - 1.
struct Book {
    std::mutex lock;
    std::array<Noted, 16> entries{};
    std::size_t next = 0;
};

// Built on first use, so a throw during another file's static initialisation still finds a
// constructed book.
Book& book() {
    static Book b;
    return b;
}

std::atomic<int>& recordings() {
    static std::atomic<int> n{0};
    return n;
}

#if defined(__GLIBC__)

QString frameText(int index, void* address) {
    QString line = QStringLiteral("#%1 ").arg(index);
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) {
        return line + QStringLiteral("0x%1").arg(quintptr(address), 0, 16);
    }
    // Offsets from the load base stay the same when the module is loaded elsewhere: address
    // 0x7f0000001234 with base 0x7f0000000000 gives 0x1234.
    const quintptr offset = quintptr(address) - quintptr(info.dli_fbase);
    line +=
        QStringLiteral("0x%1 in %2").arg(offset, 0, 16).arg(QString::fromLocal8Bit(info.dli_fname));
    if (info.dli_sname) {
        int status = -1;
        // Fails for plain C names, which are then printed as they are. The result is malloc's,
        // hence the free below, which accepts null.
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        line += QStringLiteral(" (") +
                QString::fromLocal8Bit(status == 0 && demangled ? demangled : info.dli_sname) +
                QLatin1Char(')');
        std::free(demangled);
    }
    return line;
}

QString textOf(void* const* frames, int count, int skip) {
    QStringList lines;
    for (int i = skip; i < count; ++i)
        lines << frameText(i - skip, frames[i]);
    return lines.join(QLatin1Char('\n'));
}

#endif

}  // namespace

QString here() {
#if defined(__GLIBC__)
    std::array<void*, kMaxFrames> frames{};
    const int count = backtrace(frames.data(), kMaxFrames);
    // Leaves out this function itself.
    return textOf(frames.data(), count, 1);
#else
    return QString();
#endif
}

QString of(const void* thrown) {
#if defined(__GLIBC__)
    Noted found;
    {
        Book& b = book();
        const std::lock_guard<std::mutex> hold(b.lock);
        for (std::size_t i = 0; i < b.entries.size(); ++i) {
            // Walks from the newest entry back, because a later exception may reuse the address of
            // an earlier one. Adding the size first keeps the unsigned sum from wrapping: with
            // next 0, i 0 gives slot 15.
            const Noted& n = b.entries[(b.next + b.entries.size() - 1 - i) % b.entries.size()];
            if (n.count > 0 && n.thrown == thrown) {
                // Copied so that the slow symbol lookup runs after the lock is released.
                found = n;
                break;
            }
        }
    }
    // The first two frames are the noting and the throw's own hook.
    if (found.count > 0)
        return textOf(found.frames.data(), found.count, 2);
#else
    Q_UNUSED(thrown);
#endif
    return here();
}

Recording::Recording() {
    recordings().fetch_add(1);
}

Recording::~Recording() {
    recordings().fetch_sub(1);
}

// Called by the throw hook (stack_trace_hook.cpp) for every throw of this program's code.
void noteThrow(const void* thrown) noexcept {
#if defined(__GLIBC__)
    if (recordings().load(std::memory_order_relaxed) == 0)
        return;
    Noted n;
    n.thrown = thrown;
    n.count = backtrace(n.frames.data(), kMaxFrames);
    Book& b = book();
    const std::lock_guard<std::mutex> hold(b.lock);
    b.entries[b.next] = n;
    b.next = (b.next + 1) % b.entries.size();
#else
    Q_UNUSED(thrown);
#endif
}

}  // namespace stacktrace
