#include <corvane/plugins/printing.h>

#include <corvane/engine_app.h>
#include <corvane/plugins/lazy_methods.h>

// "rasterPdf" {pdf: base64, dpi, pages?: [zero-based numbers]} answers one
// {width, height, png: base64} per page asked for (every page when none are named).
// Qt PDF and the PNG encoder are in the library corvane_printing_methods beside this one
// (raster_pdf.cpp), loaded at the first call.

using namespace corvane::plugin;

namespace {

const int kAnchor = 0;

}  // namespace

extern "C" void CorvanePrintingPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar)
        return;
    auto lazy = std::make_shared<LazyMethods>(
        registrar->messenger(),
        libraryFolder(&kAnchor) + QStringLiteral("/corvane_printing_methods"),
        "CorvanePrintingMethodsOpen");
    registerLazyMethods(*registrar->messenger(), QStringLiteral("corvane/printing"), lazy,
                        {"rasterPdf"});
}
