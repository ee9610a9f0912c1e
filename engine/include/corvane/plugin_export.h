#pragma once
// Export macro of the native plug-in libraries' registration functions.

#if defined(_WIN32)
#if defined(CORVANE_PLUGIN_BUILD)
#define CORVANE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define CORVANE_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define CORVANE_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif
