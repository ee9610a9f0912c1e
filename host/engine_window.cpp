#include "engine_window.h"

#include "plugin_registrant.h"

#include <optional>

EngineWindow::EngineWindow(const corvane::EngineProject& project) : m_project(project) {}

EngineWindow::~EngineWindow() = default;

bool EngineWindow::OnCreate() {
    if (!Win32Window::OnCreate())
        return false;

    const RECT frame = ClientArea();
    // The engine starts with its controller, at the client area's size in physical pixels.
    m_viewController = std::make_unique<corvane::ViewController>(
        frame.right - frame.left, frame.bottom - frame.top, m_project);
    if (!m_viewController->engine() || !m_viewController->view())
        return false;

    RegisterNativePlugins(m_viewController->engine());
    SetChildContent(static_cast<HWND>(m_viewController->view()->GetNativeWindow()));

    // Shown only once there is something to show, so no empty window flashes up.
    m_viewController->engine()->SetNextFrameCallback([this]() { Show(); });
    // The first frame may have been drawn before the callback was set.
    m_viewController->ForceRedraw();
    return true;
}

void EngineWindow::OnDestroy() {
    if (m_viewController) {
        // Cleared before the controller goes, so no message reaches a half-destroyed one.
        auto controller = std::move(m_viewController);
        controller.reset();
    }
    Win32Window::OnDestroy();
}

LRESULT EngineWindow::MessageHandler(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept {
    // The engine gets the first look at every top-level message.
    if (m_viewController) {
        const std::optional<intptr_t> result =
            m_viewController->HandleTopLevelWindowProc(window, message, wparam, lparam);
        if (result)
            return *result;
    }

    switch (message) {
        case WM_FONTCHANGE:
            if (m_viewController)
                m_viewController->engine()->ReloadSystemFonts();
            break;
    }

    return Win32Window::MessageHandler(window, message, wparam, lparam);
}
