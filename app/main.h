#pragma once

#include <corvane/engine_app.h>

// The application's entry point, run by the engine on its UI thread.
extern "C" __attribute__((visibility("default"))) void corvane_main(corvane::AppContext* context);
