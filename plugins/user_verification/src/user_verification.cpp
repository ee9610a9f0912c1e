#include <corvane/plugins/user_verification.h>

#include <corvane/engine_app.h>
#include <corvane/plugins/plugin_support.h>

// A Linux desktop has no operating-system prompt that confirms the person at the till (no
// fingerprint reader service the till can rely on), so this verifier says so: it is never
// available and never confirms. Callers then offer only the password.

using namespace corvane::plugin;

extern "C" void CorvaneUserVerificationPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar)
        return;
    registerMethods(
        *registrar->messenger(), QStringLiteral("corvane/user_verification"),
        {
            {"isAvailable", [](const corvane::Json&, Result result) { result->success(false); }},
            {"authenticate",
             [](const corvane::Json& args, Result result) {
                 requireString(args, "reason");
                 result->success(false);
             }},
        });
}
