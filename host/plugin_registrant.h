#pragma once

#include <corvane/engine_host.h>

// Hands each native plug-in its registrar from the engine.
void RegisterNativePlugins(corvane::Engine* engine);
