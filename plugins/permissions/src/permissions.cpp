#include <corvane/plugins/permissions.h>

#include <corvane/engine_app.h>
#include <corvane/plugins/plugin_support.h>

// Registered so that the channel exists; the desktop grants what the till needs without
// asking, so every method answers "unimplemented".

extern "C" void CorvanePermissionsPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar)
        return;
    corvane::plugin::registerMethods(*registrar->messenger(), QStringLiteral("corvane/permissions"),
                                     {});
}
