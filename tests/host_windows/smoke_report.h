#pragma once
// Lines for the Windows smoke start's report file ($CORVANE_SMOKE_REPORT), written by the
// stand-in engine and plug-ins so the script can check what the host did.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

inline void smokeNote(const char* format, ...) {
    const char* path = std::getenv("CORVANE_SMOKE_REPORT");
    if (!path)
        return;
    FILE* f = std::fopen(path, "ab");  // binary: plain line feeds
    if (!f)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
    std::fputc('\n', f);
    std::fclose(f);
}
