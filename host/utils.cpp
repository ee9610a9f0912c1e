#include "utils.h"

#include <corvane/embedder.h>

#include <cstdio>
#include <iostream>
#include <limits>

namespace {

// The most a single argument may carry into the conversion; the rest is not converted.
constexpr int kMaxWideLength = 32767;

}  // namespace

void CreateConsole() {
    if (!AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    CorvaneDesktopResyncOutputStreams();
}

std::vector<std::string> CommandLineArguments() {
    int argc = 0;
    WCHAR** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr)
        return {};

    std::vector<std::string> arguments;
    // The first one is the program's own path, which the application has no use for.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(WideToUtf8(argv[i]));
    LocalFree(argv);
    return arguments;
}

std::string WideToUtf8(const WCHAR* text) {
    if (text == nullptr)
        return std::string();
    int length = 0;
    while (length < kMaxWideLength && text[length] != 0)
        ++length;

    // Invalid UTF-16 is refused rather than replaced.
    const int target = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                           nullptr, nullptr);
    if (target == 0 || static_cast<size_t>(target) > std::string().max_size())
        return std::string();
    std::string utf8(static_cast<size_t>(target), '\0');
    const int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length,
                                              utf8.data(), target, nullptr, nullptr);
    if (converted == 0)
        return std::string();
    return utf8;
}
