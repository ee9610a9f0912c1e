#include <corvane/plugins/file_selector.h>

#include <corvane/engine_app.h>

using corvane::MethodCall;
using corvane::MethodResult;

extern "C" void CorvaneFileSelectorPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar) return;
    corvane::setMethodHandler(*registrar->messenger(), QStringLiteral("corvane/file_selector"),
                              [](const MethodCall&, std::shared_ptr<MethodResult> result) {
                                  result->notImplemented();
                              });
}
