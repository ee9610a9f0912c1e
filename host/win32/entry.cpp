// The process entry on Linux: what the Windows start-up code does before wWinMain. It keeps
// the arguments for GetCommandLineW before Qt sees them, and makes the application object
// that every window of the layer lives in.
#include "win32.h"
#include "win32_store.h"

#include <QApplication>
#include <QDBusConnection>

#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Qt ends the process when its window system cannot be reached. Without one no window can be
// made, as on Windows without a desktop, and the host is left to answer that itself.
bool windowSystemReachable() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.isEmpty() || platform.startsWith("xcb"))
        return x11 || (platform.isEmpty() && wayland);
    if (platform.startsWith("wayland"))
        return wayland;
    return true;  // offscreen and the like need nothing
}

// Whether the window system is one whose accessibility bridge speaks over the session bus
// (X11 and Wayland; offscreen and the like have no bridge).
bool accessibilityUsesSessionBus() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
}

// Qt's accessibility bridge looks for the session bus the first time anything asks whether an
// assistive tool listens: the first text set or window shown, in the middle of building the
// first page, and the UI thread waits for the answer. With no bus in the environment the D-Bus
// library forks the process there to try dbus-launch; a fork write-protects every page the
// process then holds, and the program pays a fault for each page it writes afterwards. Looked
// up here instead, on a thread of its own while the process is still small, the lookup costs
// the UI thread little and its answer (a connection, or none) is kept for the bridge and every
// later user of the session bus. Joined before the process ends.
class SessionBusLookup {
public:
    SessionBusLookup() : m_thread([] { QDBusConnection::sessionBus(); }) {}
    ~SessionBusLookup() { m_thread.join(); }
    SessionBusLookup(const SessionBusLookup&) = delete;
    SessionBusLookup& operator=(const SessionBusLookup&) = delete;

private:
    std::thread m_thread;
};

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
    std::optional<SessionBusLookup> busLookup;
    if (windowSystemReachable()) {
        if (kLookUpBusEarly && accessibilityUsesSessionBus())
            busLookup.emplace();
        application = std::make_unique<QApplication>(qtArgc, qtArgv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    const int code =
        wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT);
    // Windows destroyed from inside their own messages are deleted later; do it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
