#pragma once
// Stack traces for the start-up log. While a recording runs, every exception thrown by this
// program's own code notes where it was thrown, so the trace of a failure that was caught
// far from its origin (after travelling through awaited tasks) is still the thrower's.
// Where the platform offers no trace, the texts are empty.

#include <QString>

namespace stacktrace {

// The frames of the calling thread, innermost first, one a line: "#n 0xoffset in module" and
// the function's name where the module tells it.
QString here();

// The trace noted where the exception object at thrown was thrown, while a recording ran;
// here() when none was noted. thrown is the address of the caught object.
QString of(const void* thrown);

// Notes throws while it lives (several may overlap; throws on every thread are noted).
class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
};

}  // namespace stacktrace
