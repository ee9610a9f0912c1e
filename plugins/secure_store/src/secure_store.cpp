#include <corvane/plugins/secure_store.h>

#include <corvane/engine_app.h>
#include <corvane/plugins/lazy_methods.h>

#include <QFileInfo>

// The protected store over the desktop's credential store (the Secret Service through
// qtkeychain). "read" answers the text or null when there is no entry; "write" and "delete"
// answer null. qtkeychain is in the library corvane_secure_store_methods beside this one
// (keychain_methods.cpp), loaded at the first call that can reach a credential store.

using namespace corvane::plugin;

namespace {

const int kAnchor = 0;

// The Secret Service is reached over the session bus. With no bus known, the D-Bus libraries
// under qtkeychain would each try to start a bus of their own (dbus-launch, at every call) on
// which no credential store runs; such a call is answered at once instead.
bool sessionBusKnown() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

extern "C" void CorvaneSecureStorePluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar)
        return;
    auto lazy = std::make_shared<LazyMethods>(
        registrar->messenger(),
        libraryFolder(&kAnchor) + QStringLiteral("/corvane_secure_store_methods"),
        "CorvaneSecureStoreMethodsOpen");
    std::map<std::string, Handler> methods;
    for (const std::string name : {"read", "write", "delete"})
        methods[name] = [lazy, name](const corvane::Json& args, Result result) {
            if (!sessionBusKnown()) {
                // The arguments are checked all the same, as the store would.
                if (requireString(args, "key").isEmpty())
                    badArgument("Argument key must not be empty.");
                if (name == "write")
                    requireString(args, "value");
                result->error("store_failed",
                              "No credential store can be reached: this session has no D-Bus "
                              "session bus.");
                return;
            }
            lazy->method(name)(args, std::move(result));
        };
    registerMethods(*registrar->messenger(), QStringLiteral("corvane/secure_store"),
                    std::move(methods));
}
