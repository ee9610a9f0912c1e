#include <corvane/plugins/secure_store.h>

#include <corvane/engine_app.h>

using corvane::MethodCall;
using corvane::MethodResult;

extern "C" void CorvaneSecureStorePluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar) return;
    corvane::setMethodHandler(*registrar->messenger(), QStringLiteral("corvane/secure_store"),
                              [](const MethodCall&, std::shared_ptr<MethodResult> result) {
                                  result->notImplemented();
                              });
}
