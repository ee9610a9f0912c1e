#include <corvane/plugins/bluetooth_printer.h>

#include <corvane/engine_app.h>
#include <corvane/plugins/lazy_methods.h>

// The receipt printer over Bluetooth. Qt Bluetooth is in the library
// corvane_bluetooth_printer_methods beside this one (bluetooth_backend.cpp), loaded at the
// first call: the channel is there from the start, Qt Bluetooth only once a printer is asked
// about.

using namespace corvane::plugin;

namespace {

const int kAnchor = 0;

}  // namespace

extern "C" void CorvaneBluetoothPrinterPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar)
        return;
    auto lazy = std::make_shared<LazyMethods>(
        registrar->messenger(),
        libraryFolder(&kAnchor) + QStringLiteral("/corvane_bluetooth_printer_methods"),
        "CorvaneBluetoothPrinterMethodsOpen");
    registerLazyMethods(*registrar->messenger(), QStringLiteral("corvane/bluetooth_printer"), lazy,
                        {"pairedDevices", "connectionState", "connect", "write"});
}
