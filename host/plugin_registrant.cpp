/*
 * Connects the native plug-ins to the engine: for each one it asks the engine for a registrar
 * under that plug-in's name and passes it to the plug-in's own register function.
 */
#include "plugin_registrant.h"

#include <corvane/plugins/bluetooth_printer.h>
#include <corvane/plugins/file_selector.h>
#include <corvane/plugins/permissions.h>
#include <corvane/plugins/printing.h>
#include <corvane/plugins/secure_store.h>
#include <corvane/plugins/share_sheet.h>
#include <corvane/plugins/url_launcher.h>
#include <corvane/plugins/user_verification.h>
#include <corvane/plugins/web_view.h>

// The engine is used without a null check, so the caller must have one already;
// EngineWindow::OnCreate tests it first. A new plug-in needs its header above and a pair here,
// with the name and the register function from the same plug-in.
void RegisterNativePlugins(corvane::Engine* engine) {
    CorvaneFileSelectorPluginRegisterWithRegistrar(
        engine->GetRegistrarForPlugin(CORVANE_FILE_SELECTOR_PLUGIN_NAME));
    CorvaneSecureStorePluginRegisterWithRegistrar(
        engine->GetRegistrarForPlugin(CORVANE_SECURE_STORE_PLUGIN_NAME));
    CorvaneUserVerificationPluginRegisterWithRegistrar(
        engine->GetRegistrarForPlugin(CORVANE_USER_VERIFICATION_PLUGIN_NAME));
    CorvanePermissionsPluginRegisterWithRegistrar(
        engine->GetRegistrarForPlugin(CORVANE_PERMISSIONS_PLUGIN_NAME));
    CorvaneBluetoothPrinterPluginRegisterWithRegistrar(
        engine->GetRegistrarForPlugin(CORVANE_BLUETOOTH_PRINTER_PLUGIN_NAME));
    CorvanePrintingPluginRegisterWithRegistrar(
        engine->GetRegistrarForPlugin(CORVANE_PRINTING_PLUGIN_NAME));
    CorvaneShareSheetPluginRegisterWithRegistrar(
        engine->GetRegistrarForPlugin(CORVANE_SHARE_SHEET_PLUGIN_NAME));
    CorvaneUrlLauncherPluginRegisterWithRegistrar(
        engine->GetRegistrarForPlugin(CORVANE_URL_LAUNCHER_PLUGIN_NAME));
    CorvaneWebViewPluginRegisterWithRegistrar(
        engine->GetRegistrarForPlugin(CORVANE_WEB_VIEW_PLUGIN_NAME));
}
