#pragma once

#include <corvane/embedder.h>
#include <corvane/plugin_export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registrar name under which the host asks the engine for this plug-in's registrar.
#define CORVANE_USER_VERIFICATION_PLUGIN_NAME "UserVerificationPlugin"

CORVANE_PLUGIN_EXPORT void CorvaneUserVerificationPluginRegisterWithRegistrar(
    CorvanePluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
