#pragma once

#include <corvane/embedder.h>
#include <corvane/plugin_export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registrar name under which the host asks the engine for this plug-in's registrar.
#define CORVANE_PERMISSIONS_PLUGIN_NAME "PermissionsPlugin"

CORVANE_PLUGIN_EXPORT void CorvanePermissionsPluginRegisterWithRegistrar(
    CorvanePluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
