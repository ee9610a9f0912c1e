/*
 * Plays the engine's C embedding interface over one process-wide Record: host calls are written
 * into it, and fields set by tests steer the answers. An engine made here passes to the view
 * controller, which owns it from then on, and a plain QWidget serves as the view. The opaque refs
 * are casts of pointers to these objects, so a ref must come from the matching function here and
 * dies with its object. Frames come only from drawFrame, which runs the waiting callback once.
 * Because the Record outlives each window, reset has to run between tests.
 */
#include "standin_engine.h"

#include <corvane/embedder.h>
#include <corvane/plugins/bluetooth_printer.h>
#include <corvane/plugins/file_selector.h>
#include <corvane/plugins/permissions.h>
#include <corvane/plugins/printing.h>
#include <corvane/plugins/secure_store.h>
#include <corvane/plugins/share_sheet.h>
#include <corvane/plugins/url_launcher.h>
#include <corvane/plugins/user_verification.h>
#include <corvane/plugins/web_view.h>

#include <deque>
#include <iostream>
#include <memory>

namespace standin {
namespace {

struct Engine {
    std::deque<std::string> registrars;  // stable addresses: a registrar is its name
};

struct Controller {
    // Deleting the controller deletes the engine and the strings its registrar refs point to.
    std::unique_ptr<Engine> engine;
};

Record& current() {
    static Record r;
    return r;
}

// Null gives an empty text, the same as a text with no characters.
std::u16string copy(const CorvaneWideChar* text) {
    std::u16string out;
    for (; text && *text; ++text)
        out.push_back(char16_t(*text));
    return out;
}

std::string registrarName(CorvanePluginRegistrarRef ref) {
    return ref ? *reinterpret_cast<std::string*>(ref) : std::string("(none)");
}

}  // namespace

Record& record() {
    return current();
}

// The view goes first: once the record is replaced, nothing here would still point to it. If its
// parent window already deleted it, the QPointer is null and the delete does nothing.
void reset() {
    delete current().view.data();
    current() = Record{};
}

bool drawFrame() {
    // The slot is emptied before the call, so a callback may ask for the next frame without that
    // request being wiped.
    auto callback = std::exchange(current().frameCallback, nullptr);
    if (!callback)
        return false;
    callback(current().frameData);
    return true;
}

}  // namespace standin

using standin::record;

extern "C" {

CorvaneEngineRef CorvaneDesktopEngineCreate(const CorvaneDesktopEngineProperties* props) {
    if (record().failEngine || !props)
        return nullptr;
    // Texts and arguments are copied, so the record stays readable after the caller's properties
    // are gone.
    record().assetsPath = standin::copy(props->assets_path);
    record().icuDataPath = standin::copy(props->icu_data_path);
    record().libraryPath = standin::copy(props->application_library_path);
    record().arguments.assign(props->entrypoint_argv,
                              props->entrypoint_argv + props->entrypoint_argc);
    return reinterpret_cast<CorvaneEngineRef>(new standin::Engine);
}

// For an engine that no controller has taken; one already owned would be deleted twice.
bool CorvaneDesktopEngineDestroy(CorvaneEngineRef engine) {
    delete reinterpret_cast<standin::Engine*>(engine);
    return true;
}

void CorvaneDesktopEngineReloadSystemFonts(CorvaneEngineRef) {
    ++record().fontReloads;
}

void CorvaneDesktopEngineSetNextFrameCallback(CorvaneEngineRef, void (*callback)(void*),
                                              void* data) {
    record().frameCallback = callback;
    record().frameData = data;
}

CorvanePluginRegistrarRef CorvaneDesktopEngineGetPluginRegistrar(CorvaneEngineRef engine,
                                                                 const char* name) {
    auto* e = reinterpret_cast<standin::Engine*>(engine);
    record().registrarNames.emplace_back(name);
    e->registrars.emplace_back(name);
    // Growing a deque at its end leaves earlier elements in place, so refs handed out before stay
    // valid.
    return reinterpret_cast<CorvanePluginRegistrarRef>(&e->registrars.back());
}

CorvaneViewControllerRef CorvaneDesktopViewControllerCreate(int width, int height,
                                                            CorvaneEngineRef engine) {
    // Refused before the engine is taken over, so ownership passes only on success.
    if (record().failController) {
        std::cerr << "Failed to create view controller." << std::endl;
        return nullptr;
    }
    record().controllerWidth = width;
    record().controllerHeight = height;
    auto* controller = new standin::Controller;
    // A null engine is accepted; asking this controller for its engine then gives null.
    controller->engine.reset(reinterpret_cast<standin::Engine*>(engine));
    record().view = new QWidget;
    return reinterpret_cast<CorvaneViewControllerRef>(controller);
}

void CorvaneDesktopViewControllerDestroy(CorvaneViewControllerRef ref) {
    ++record().controllersDestroyed;
    delete record().view.data();
    // Dropped so that a later drawFrame cannot call back into a window that is going away.
    record().frameCallback = nullptr;
    delete reinterpret_cast<standin::Controller*>(ref);
}

CorvaneEngineRef CorvaneDesktopViewControllerGetEngine(CorvaneViewControllerRef ref) {
    return reinterpret_cast<CorvaneEngineRef>(
        reinterpret_cast<standin::Controller*>(ref)->engine.get());
}

CorvaneViewRef CorvaneDesktopViewControllerGetView(CorvaneViewControllerRef) {
    return reinterpret_cast<CorvaneViewRef>(record().view.data());
}

void CorvaneDesktopViewControllerForceRedraw(CorvaneViewControllerRef) {
    ++record().forceRedraws;
}

bool CorvaneDesktopViewControllerHandleTopLevelWindowProc(CorvaneViewControllerRef, void*,
                                                          unsigned int message, uintptr_t, intptr_t,
                                                          intptr_t* result) {
    // The result is written only for a claimed message; otherwise the caller's value stays
    // untouched.
    auto it = record().claimedMessages.find(message);
    if (it == record().claimedMessages.end())
        return false;
    *result = it->second;
    return true;
}

void* CorvaneDesktopViewGetHWND(CorvaneViewRef view) {
    return reinterpret_cast<QWidget*>(view);
}

unsigned int CorvaneDesktopGetDpiForMonitor(void*) {
    return record().dpi;
}

void CorvaneDesktopResyncOutputStreams(void) {}

// The function's own name is recorded with its registrar's, in call order, so a test can check the
// pairing and the sequence together.
#define STANDIN_PLUGIN(function)                                                           \
    void function(CorvanePluginRegistrarRef registrar) {                                   \
        record().registrations.emplace_back(#function, standin::registrarName(registrar)); \
    }

STANDIN_PLUGIN(CorvaneFileSelectorPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneSecureStorePluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneUserVerificationPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvanePermissionsPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneBluetoothPrinterPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvanePrintingPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneShareSheetPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneUrlLauncherPluginRegisterWithRegistrar)
STANDIN_PLUGIN(CorvaneWebViewPluginRegisterWithRegistrar)

}  // extern "C"
