// Notes where each exception of the program's own code is thrown, for the start-up log's
// stack trace (core/stack_trace). It stands in front of the C++ runtime's throw: every throw
// compiled into the module this file is linked into calls this one, which notes the trace
// (only while a recording runs) and hands the exception on to the runtime's own. Hidden, so
// nothing outside the module (the runtime itself, other libraries) ever calls it.
//
// This file must not see the runtime's own declaration of the function (<cxxabi.h>).

#include <cstdlib>

#if defined(__GLIBC__) && defined(__GNUC__)

#include <dlfcn.h>

namespace std {
class type_info;
}  // namespace std

namespace stacktrace {
void noteThrow(const void* thrown) noexcept;
}  // namespace stacktrace

namespace {

using Throw = void (*)(void*, std::type_info*, void (*)(void*));

Throw runtimeThrow() {
    static const Throw real = reinterpret_cast<Throw>(dlsym(RTLD_DEFAULT, "__cxa_throw"));
    return real;
}

}  // namespace

extern "C" __attribute__((visibility("hidden"), noreturn)) void __cxa_throw(
    void* thrown, std::type_info* type, void (*destroy)(void*)) {
    stacktrace::noteThrow(thrown);
    const Throw real = runtimeThrow();
    if (!real)
        std::abort();
    real(thrown, type, destroy);
    __builtin_unreachable();
}

#endif
