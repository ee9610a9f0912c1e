#include "engine_window.h"
#include "platform.h"
#include "utils.h"

#include <corvane/engine_host.h>

#include <cstdlib>
#include <memory>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // A program started from a console writes to it; under a debugger without one, it gets
    // a console of its own.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        CreateConsole();

    // For plug-ins that use COM; a failure leaves them to cope.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    corvane::EngineProject project(TEXT("data"));
    project.setEntrypointArguments(CommandLineArguments());

    auto window = std::make_unique<EngineWindow>(project);
    const Win32Window::Point origin(10, 10);
    const Win32Window::Size size(1280, 720);
    if (!window->Create(TEXT("Corvane"), origin, size))
        return EXIT_FAILURE;
    window->SetQuitOnClose(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return EXIT_SUCCESS;
}
