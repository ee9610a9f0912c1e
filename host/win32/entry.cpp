// The process entry on Linux: what the Windows start-up code does before wWinMain. It keeps
// the arguments for GetCommandLineW before Qt sees them, and makes the application object
// that every window of the layer lives in.
#include "win32.h"
#include "win32_store.h"

#include <QApplication>

int main(int argc, char** argv) {
    win32::setProcessArguments(argc, argv);
    // The engine's web view shares GL contexts, which must be asked for before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Qt takes its own options out of argv; the program's arguments are the host's alone.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int code = wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT);
    // Windows destroyed from inside their own messages are deleted later; do it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}
