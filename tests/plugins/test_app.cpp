// A stand-in application library for the plug-in tests: the engine loads it like the real
// app and hands its entry point the context, which the tests then use to make platform views.
#include <corvane/engine_app.h>

namespace {
corvane::AppContext* g_context = nullptr;
}

extern "C" __attribute__((visibility("default"))) void corvane_main(corvane::AppContext* context) {
    g_context = context;
}

// Answers the context of the latest engine started on this library once, then forgets it.
extern "C" __attribute__((visibility("default"))) corvane::AppContext* pluginTestTakeContext() {
    corvane::AppContext* c = g_context;
    g_context = nullptr;
    return c;
}
