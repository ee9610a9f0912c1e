// The process entry on Linux: what the Windows start-up code does before wWinMain. It keeps
// the arguments for GetCommandLineW before Qt sees them, and makes the application object
// that every window of the layer lives in.
#include "win32.h"
#include "win32_store.h"

#include <QApplication>
#include <QDBusConnection>
#include <QThread>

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
// process then holds, and the program pays a fault for each page it writes afterwards. Looked
// up at the start instead, on a thread of its own while the process is still small, the lookup
// costs the UI thread little and its answer (a connection, or none) is kept for the bridge and
// every later user of the session bus.
//
// Not under the address checker: its allocator does not survive a fork made while another
// thread allocates (the child hangs before it can run dbus-launch, and the lookup with it), and
// here the UI thread allocates throughout. Qt's own lookup at first use, with the UI thread
// waiting, stays there.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kLookUpBusEarly = false;
#else
constexpr bool kLookUpBusEarly = true;
#endif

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
        if (kLookUpBusEarly && system == WindowSystem::Desktop) {
            // Qt takes the first thread that asks it for its own thread for the main thread,
            // the one every window, timer and window-system event belongs to. This one asks
            // before the lookup thread can: otherwise the lookup thread could win, Qt would
            // warn that the application object was not made in the main thread, and the
            // window would no longer close.
            QThread::currentThread();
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
