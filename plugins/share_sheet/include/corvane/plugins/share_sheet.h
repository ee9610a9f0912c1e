#pragma once

#include <corvane/embedder.h>
#include <corvane/plugin_export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registrar name under which the host asks the engine for this plug-in's registrar.
#define CORVANE_SHARE_SHEET_PLUGIN_NAME "ShareSheetPlugin"

CORVANE_PLUGIN_EXPORT void CorvaneShareSheetPluginRegisterWithRegistrar(
    CorvanePluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
