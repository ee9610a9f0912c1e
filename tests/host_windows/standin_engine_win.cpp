// A stand-in engine DLL for starting the Windows build of the host under Wine: it makes a
// plain child window as the view, "draws" its first frame from a timer, reports what the host
// did, and then closes the main window as a user would.
#include <windows.h>

#include <corvane/embedder.h>

#include "smoke_report.h"

#include <deque>
#include <string>

namespace {

// Stands in for the engine with two heap structs, passed to the host as opaque refs by
// reinterpret_cast. The host creates an engine and then a controller around it, which opens the
// view and sets current. Setting the frame callback after that starts a timer chain in ViewProc:
// run the callback, note the window state, wait, and post WM_CLOSE to the top window. A callback
// set before there is a controller is stored but starts no timer.
constexpr UINT_PTR kFrameTimer = 1;
constexpr UINT_PTR kCloseTimer = 2;
constexpr UINT kFrameDelayMs = 100;
constexpr UINT kCloseDelayMs = 200;
constexpr wchar_t kViewClass[] = L"CorvaneStandInView";

struct Engine {
    void (*frame)(void*) = nullptr;
    void* frameData = nullptr;
    // Holds the strings that registrar refs point to. A deque keeps its elements in place when
    // more are added at the end; a vector could move them and leave the earlier refs dangling.
    std::deque<std::string> registrars;
};

struct Controller {
    Engine* engine = nullptr;
    HWND view = nullptr;
};

// ViewProc gets no engine pointer with its messages, so it finds the callback through this.
Controller* current = nullptr;

void reportFrame(HWND view) {
    // The view is created under HWND_MESSAGE, so this gives the host's main window only after the
    // host has made the view its child.
    HWND top = GetAncestor(view, GA_ROOT);
    RECT window{};
    GetWindowRect(top, &window);
    RECT client{};
    GetClientRect(top, &client);
    RECT viewRect{};
    GetClientRect(view, &viewRect);
    wchar_t title[64] = {};
    GetWindowTextW(top, title, 64);
    char utf8[256] = {};
    // Up to 63 UTF-16 units come to at most 189 bytes of UTF-8, so 256 is enough; the length -1
    // also copies the terminating zero.
    WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof(utf8), nullptr, nullptr);
    smokeNote("frame visible=%d window=%ld,%ld %ldx%ld view-fills-client=%d title=%s",
              IsWindowVisible(top) ? 1 : 0, window.left, window.top, window.right - window.left,
              window.bottom - window.top,
              (viewRect.right == client.right && viewRect.bottom == client.bottom) ? 1 : 0, utf8);
}

LRESULT CALLBACK ViewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_TIMER:
            // Windows timers repeat until killed, so this makes both of them fire once.
            KillTimer(hwnd, wparam);
            if (wparam == kFrameTimer && current && current->engine->frame) {
                // Cleared before the call, so that a new callback set from inside it is not wiped
                // afterwards.
                auto callback = current->engine->frame;
                current->engine->frame = nullptr;
                callback(current->engine->frameData);
                reportFrame(hwnd);
                SetTimer(hwnd, kCloseTimer, kCloseDelayMs, nullptr);
            } else if (wparam == kCloseTimer) {
                // Posted, not sent: this handler returns before the host takes its window, and the
                // view with it, down.
                PostMessageW(GetAncestor(hwnd, GA_ROOT), WM_CLOSE, 0, 0);
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            FillRect(dc, &ps.rcPaint, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
            EndPaint(hwnd, &ps);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

extern "C" {

CorvaneEngineRef CorvaneDesktopEngineCreate(const CorvaneDesktopEngineProperties* props) {
    if (!props)
        return nullptr;
    std::string args;
    for (int i = 0; i < props->entrypoint_argc; ++i)
        args += std::string(i ? "|" : "") + props->entrypoint_argv[i];
    char library[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, props->application_library_path, -1, library, sizeof(library),
                        nullptr, nullptr);
    smokeNote("engine library=%s args=%s", library, args.c_str());
    return reinterpret_cast<CorvaneEngineRef>(new Engine);
}

bool CorvaneDesktopEngineDestroy(CorvaneEngineRef engine) {
    delete reinterpret_cast<Engine*>(engine);
    return true;
}

void CorvaneDesktopEngineReloadSystemFonts(CorvaneEngineRef) {
    smokeNote("fonts reloaded");
}

void CorvaneDesktopEngineSetNextFrameCallback(CorvaneEngineRef engine, void (*callback)(void*),
                                              void* data) {
    auto* e = reinterpret_cast<Engine*>(engine);
    e->frame = callback;
    e->frameData = data;
    if (current)
        SetTimer(current->view, kFrameTimer, kFrameDelayMs, nullptr);
}

CorvanePluginRegistrarRef CorvaneDesktopEngineGetPluginRegistrar(CorvaneEngineRef engine,
                                                                 const char* name) {
    auto* e = reinterpret_cast<Engine*>(engine);
    e->registrars.emplace_back(name ? name : "");
    // The ref is the address of the name itself; the plug-in DLL casts it back to std::string, so
    // both must be built with the same library. It holds until the engine is deleted.
    return reinterpret_cast<CorvanePluginRegistrarRef>(&e->registrars.back());
}

CorvaneViewControllerRef CorvaneDesktopViewControllerCreate(int width, int height,
                                                            CorvaneEngineRef engine) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ViewProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kViewClass;
    RegisterClassExW(&wc);
    HWND view = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    // Without a view no Controller is made, so the engine still belongs to the caller.
    if (!view) {
        smokeNote("no view window");
        return nullptr;
    }
    smokeNote("controller %dx%d", width, height);
    current = new Controller{reinterpret_cast<Engine*>(engine), view};
    return reinterpret_cast<CorvaneViewControllerRef>(current);
}

void CorvaneDesktopViewControllerDestroy(CorvaneViewControllerRef ref) {
    auto* c = reinterpret_cast<Controller*>(ref);
    // The view may already have gone with its parent window.
    if (IsWindow(c->view))
        DestroyWindow(c->view);
    // The controller owns the engine, so CorvaneDesktopEngineDestroy must not be called for it as
    // well.
    delete c->engine;
    if (current == c)
        current = nullptr;
    delete c;
    smokeNote("controller destroyed");
}

CorvaneEngineRef CorvaneDesktopViewControllerGetEngine(CorvaneViewControllerRef ref) {
    return reinterpret_cast<CorvaneEngineRef>(reinterpret_cast<Controller*>(ref)->engine);
}

CorvaneViewRef CorvaneDesktopViewControllerGetView(CorvaneViewControllerRef ref) {
    return reinterpret_cast<CorvaneViewRef>(reinterpret_cast<Controller*>(ref)->view);
}

void CorvaneDesktopViewControllerForceRedraw(CorvaneViewControllerRef ref) {
    InvalidateRect(reinterpret_cast<Controller*>(ref)->view, nullptr, FALSE);
}

bool CorvaneDesktopViewControllerHandleTopLevelWindowProc(CorvaneViewControllerRef, void*,
                                                          unsigned int, uintptr_t, intptr_t,
                                                          intptr_t*) {
    // False tells the host that the message was not handled here.
    return false;
}

void* CorvaneDesktopViewGetHWND(CorvaneViewRef view) {
    return reinterpret_cast<HWND>(view);
}

unsigned int CorvaneDesktopGetDpiForMonitor(void*) {
    // CORVANE_SMOKE_DPI=144 reports 144 for whichever monitor is asked about; unset, the answer is
    // 96.
    const char* dpi = std::getenv("CORVANE_SMOKE_DPI");
    return dpi ? static_cast<unsigned int>(std::atoi(dpi)) : 96u;
}

void CorvaneDesktopResyncOutputStreams(void) {}

}  // extern "C"
