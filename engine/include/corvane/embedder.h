#pragma once
// The engine's embedding interface: what a host program calls to start the UI engine on an
// application library, place its view in a native window and register native plug-ins.
// Plain C with no toolkit types, so that a host compiles against it on any platform.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(CORVANE_ENGINE_BUILD)
#define CORVANE_ENGINE_EXPORT __declspec(dllexport)
#else
#define CORVANE_ENGINE_EXPORT __declspec(dllimport)
#endif
#else
#define CORVANE_ENGINE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Wide text of the platform: UTF-16 in both cases (wchar_t is 16 bits on Windows).
#if defined(_WIN32)
typedef wchar_t CorvaneWideChar;
#else
typedef char16_t CorvaneWideChar;
#endif

typedef struct CorvaneEngine_* CorvaneEngineRef;
typedef struct CorvaneViewController_* CorvaneViewControllerRef;
typedef struct CorvaneView_* CorvaneViewRef;
typedef struct CorvanePluginRegistrar_* CorvanePluginRegistrarRef;

// The engine project. Paths may be relative: they are taken from the folder of the running
// program. Backslashes and slashes both separate folders.
typedef struct {
    const CorvaneWideChar* assets_path;
    const CorvaneWideChar* icu_data_path;
    const CorvaneWideChar* application_library_path;
    // Name of the application's exported entry point; null or empty means the default.
    const char* entrypoint;
    int entrypoint_argc;
    const char** entrypoint_argv;
} CorvaneDesktopEngineProperties;

// Name of the asset folder inside the project folder.
#define CORVANE_ASSET_FOLDER_NAME "assets"
// Exported symbol that the engine runs when the project names no entry point.
#define CORVANE_DEFAULT_ENTRYPOINT "corvane_main"

CORVANE_ENGINE_EXPORT CorvaneEngineRef
CorvaneDesktopEngineCreate(const CorvaneDesktopEngineProperties* engine_properties);
// Destroys an engine that no view controller took over.
CORVANE_ENGINE_EXPORT bool CorvaneDesktopEngineDestroy(CorvaneEngineRef engine);
CORVANE_ENGINE_EXPORT void CorvaneDesktopEngineReloadSystemFonts(CorvaneEngineRef engine);
// Runs callback(user_data) once, after the next frame the engine draws.
CORVANE_ENGINE_EXPORT void CorvaneDesktopEngineSetNextFrameCallback(CorvaneEngineRef engine,
                                                                    void (*callback)(void*),
                                                                    void* user_data);
CORVANE_ENGINE_EXPORT CorvanePluginRegistrarRef
CorvaneDesktopEngineGetPluginRegistrar(CorvaneEngineRef engine, const char* plugin_name);

// Makes the view of width by height physical pixels; the controller takes over the engine and
// starts the application. Answers null (and writes the reason to standard error) on failure.
CORVANE_ENGINE_EXPORT CorvaneViewControllerRef
CorvaneDesktopViewControllerCreate(int width, int height, CorvaneEngineRef engine);
// Shuts the view and the engine down.
CORVANE_ENGINE_EXPORT void CorvaneDesktopViewControllerDestroy(CorvaneViewControllerRef controller);
CORVANE_ENGINE_EXPORT CorvaneEngineRef
CorvaneDesktopViewControllerGetEngine(CorvaneViewControllerRef controller);
CORVANE_ENGINE_EXPORT CorvaneViewRef
CorvaneDesktopViewControllerGetView(CorvaneViewControllerRef controller);
CORVANE_ENGINE_EXPORT void CorvaneDesktopViewControllerForceRedraw(
    CorvaneViewControllerRef controller);
// Offers a top-level window message to the engine first. Answers true when the engine handled
// it, with the message's result in *result.
CORVANE_ENGINE_EXPORT bool CorvaneDesktopViewControllerHandleTopLevelWindowProc(
    CorvaneViewControllerRef controller, void* hwnd, unsigned int message, uintptr_t wparam,
    intptr_t lparam, intptr_t* result);

// The view's native window (a window handle of the platform).
CORVANE_ENGINE_EXPORT void* CorvaneDesktopViewGetHWND(CorvaneViewRef view);

// DPI of a monitor handle of the platform (96 at scale 1).
CORVANE_ENGINE_EXPORT unsigned int CorvaneDesktopGetDpiForMonitor(void* monitor);
// Resynchronises the engine's output streams after a console was attached.
CORVANE_ENGINE_EXPORT void CorvaneDesktopResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif
