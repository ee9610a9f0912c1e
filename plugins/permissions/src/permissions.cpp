#include <corvane/plugins/permissions.h>

#include <corvane/engine_app.h>

using corvane::MethodCall;
using corvane::MethodResult;

extern "C" void CorvanePermissionsPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar) return;
    corvane::setMethodHandler(*registrar->messenger(), QStringLiteral("corvane/permissions"),
                              [](const MethodCall&, std::shared_ptr<MethodResult> result) {
                                  result->notImplemented();
                              });
}
