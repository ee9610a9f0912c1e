// The process entry on Linux: what the Windows start-up code does before wWinMain. It keeps
// the arguments for GetCommandLineW before Qt sees them, and makes the application object
// that every window of the layer lives in.
#include "process_start.h"
#include "win32.h"
#include "win32_store.h"

#include <QApplication>
#include <QDBusConnection>
#include <QThread>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace {

// The window system Qt will run on, as its environment names it.
enum class WindowSystem {
    // Qt would end the process: without a window system no window can be made, as on Windows
    // without a desktop, and the host is left to answer that itself.
    Unreachable,
    // X11 or Wayland, whose accessibility bridge speaks over the session bus.
    Desktop,
    // Offscreen and the like: nothing to reach, no bridge.
    Other,
};

WindowSystem windowSystem() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    bool reachable = true;
    if (platform.isEmpty() || platform.startsWith("xcb"))
        reachable = x11 || (platform.isEmpty() && wayland);
    else if (platform.startsWith("wayland"))
        reachable = wayland;
    else
        return WindowSystem::Other;
    return reachable ? WindowSystem::Desktop : WindowSystem::Unreachable;
}

// Qt's accessibility bridge looks for the session bus the first time anything asks whether an
// assistive tool listens: the first text set or window shown, in the middle of building the
// first page, and the UI thread waits for the answer. With no bus in the environment the D-Bus
// library forks the process there to try dbus-launch; a fork write-protects every page the
// process then holds, and the program pays a fault for each page it writes afterwards. So the
// bus is looked up at the start, and its answer (a connection, or none) is kept for the bridge
// and every later user of the session bus:
// - when no bus can be reached at all, at once, without the fork;
// - otherwise on a thread of its own while the process is still small, so the lookup costs the
//   UI thread little.
//
// The lookup thread is not used under the address checker: its allocator does not survive a
// fork made while another thread allocates (the child hangs before it can run dbus-launch, and
// the lookup with it), and here the UI thread allocates throughout. Qt's own lookup at first
// use, with the UI thread waiting, stays there.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kLookUpBusEarly = false;
#else
constexpr bool kLookUpBusEarly = true;
#endif

// What the start allocates on the UI thread up to its first frame, with room to spare.
constexpr std::size_t kStartHeapBytes = 4 * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    win32::setProcessArguments(argc, argv);
    // No shared OpenGL contexts are asked for here: on a machine without a graphics driver
    // they bring up a software renderer and its threads before the first frame. The web view
    // plug-in's browser sees to its own when the back office first needs it.
    // Qt takes its own options out of argv; the program's arguments are the host's alone.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    std::unique_ptr<QApplication> application;
    // Joined before the application object goes.
    std::optional<std::jthread> busLookup;
    const WindowSystem system = windowSystem();
    if (system != WindowSystem::Unreachable) {
        // Qt takes the first thread that asks it for its own thread for the main thread, the
        // one every window, timer and window-system event belongs to. This one asks before any
        // other thread can: otherwise the lookup thread could win, Qt would warn that the
        // application object was not made in the main thread, and the window would no longer
        // close.
        QThread::currentThread();
        const win32::SessionBus bus = win32::sessionBusAtStart();
        // Reserved before any fork: after one, every reserved page would be faulted again.
        if (system != WindowSystem::Desktop || bus != win32::SessionBus::Launchable)
            win32::reserveStartHeap(kStartHeapBytes);
        if (system == WindowSystem::Desktop) {
            if (bus == win32::SessionBus::Unreachable)
                win32::answerNoSessionBus();
            else if (kLookUpBusEarly)
                busLookup.emplace([] { QDBusConnection::sessionBus(); });
        }
        application = std::make_unique<QApplication>(qtArgc, qtArgv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    const int code =
        wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT);
    // Windows destroyed from inside their own messages are deleted later; do it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
