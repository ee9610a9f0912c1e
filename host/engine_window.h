#pragma once

#include "win32_window.h"

#include <corvane/engine_host.h>

#include <memory>

// The main window: starts the engine's view controller on the project when it is created,
// registers the native plug-ins, holds the engine's view as its child and shows itself once
// the engine has drawn its first frame.
class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const corvane::EngineProject& project);
    ~EngineWindow() override;

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam,
                           LPARAM lparam) noexcept override;

private:
    corvane::EngineProject m_project;
    std::unique_ptr<corvane::ViewController> m_viewController;
};
