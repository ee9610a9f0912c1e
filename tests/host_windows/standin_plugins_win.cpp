// One stand-in DLL exporting the nine plug-ins' registration functions, for the Windows
// smoke start: each notes the registrar it was handed.
#include <corvane/plugins/bluetooth_printer.h>
#include <corvane/plugins/file_selector.h>
#include <corvane/plugins/permissions.h>
#include <corvane/plugins/printing.h>
#include <corvane/plugins/secure_store.h>
#include <corvane/plugins/share_sheet.h>
#include <corvane/plugins/url_launcher.h>
#include <corvane/plugins/user_verification.h>
#include <corvane/plugins/web_view.h>

#include "smoke_report.h"

#include <string>

#define STANDIN_PLUGIN(function)                                                    \
    void function(CorvanePluginRegistrarRef registrar) {                            \
        smokeNote("plugin %s", reinterpret_cast<std::string*>(registrar)->c_str()); \
    }

extern "C" {
// The argument becomes the function's name unchanged, so it has to match the header's declaration.
STANDIN_PLUGIN(CorvaneFileSelectorPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneSecureStorePluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneUserVerificationPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvanePermissionsPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneBluetoothPrinterPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvanePrintingPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneShareSheetPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneUrlLauncherPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneWebViewPluginRegisterWithRegistrar)
}
