#pragma once

#include <corvane/embedder.h>
#include <corvane/plugin_export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Registrar name under which the host asks the engine for this plug-in's registrar.
#define CORVANE_WEB_VIEW_PLUGIN_NAME "WebViewPlugin"

CORVANE_PLUGIN_EXPORT void CorvaneWebViewPluginRegisterWithRegistrar(
    CorvanePluginRegistrarRef registrar);

// Why the web browser cannot start in a process, or NULL when it can. The browser's engine
// ends the whole program when it runs for the administrator (root) with its sandbox on; its
// sandbox is off only when QTWEBENGINE_DISABLE_SANDBOX is set or QTWEBENGINE_CHROMIUM_FLAGS
// holds --no-sandbox. root: whether the process runs as root; disableSandbox and
// chromiumFlags: those variables' values, NULL when unset. The plug-in asks this before it
// loads the browser and answers its calls with the reason instead.
CORVANE_PLUGIN_EXPORT const char* CorvaneWebViewStartRefusal(int root, const char* disableSandbox,
                                                             const char* chromiumFlags);

#ifdef __cplusplus
}
#endif
