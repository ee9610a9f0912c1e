// The process entry on Linux: what the Windows start-up code does before wWinMain. It keeps
// the arguments for GetCommandLineW before Qt sees them, and makes the application object
// that every window of the layer lives in.
#include "win32.h"
#include "win32_store.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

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
    if (windowSystemReachable()) {
        application = std::make_unique<QApplication>(qtArgc, qtArgv);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    const int code =
        wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT);
    // Windows destroyed from inside their own messages are deleted later; do it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
