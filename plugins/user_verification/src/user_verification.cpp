#include <corvane/plugins/user_verification.h>

#include <corvane/engine_app.h>

using corvane::MethodCall;
using corvane::MethodResult;

extern "C" void CorvaneUserVerificationPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar) return;
    corvane::setMethodHandler(*registrar->messenger(), QStringLiteral("corvane/user_verification"),
                              [](const MethodCall&, std::shared_ptr<MethodResult> result) {
                                  result->notImplemented();
                              });
}
