#include <corvane/plugins/web_view.h>

#include <corvane/engine_app.h>

using corvane::MethodCall;
using corvane::MethodResult;

extern "C" void CorvaneWebViewPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar) return;
    corvane::setMethodHandler(*registrar->messenger(), QStringLiteral("corvane/web_view"),
                              [](const MethodCall&, std::shared_ptr<MethodResult> result) {
                                  result->notImplemented();
                              });
}
