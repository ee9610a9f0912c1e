#pragma once

#include "platform.h"

#include <string>

// A top-level window that scales itself to its monitor's DPI, follows the user's light or
// dark app theme in its title bar and keeps one child window over its whole client area.
// Subclasses hook creation, destruction and the message handling.
class Win32Window {
public:
    using WideString = std::basic_string<WCHAR>;

    struct Point {
        unsigned int x;
        unsigned int y;
        Point(unsigned int x, unsigned int y) : x(x), y(y) {}
    };

    struct Size {
        unsigned int width;
        unsigned int height;
        Size(unsigned int width, unsigned int height) : width(width), height(height) {}
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Makes the native window, hidden, with origin and size in logical pixels scaled to the
    // DPI of the monitor nearest the origin. False when no window exists afterwards or
    // OnCreate refused.
    bool Create(const WideString& title, const Point& origin, const Size& size);
    // Shows the window in its normal state.
    bool Show();
    // Runs OnDestroy and releases the native window.
    void Destroy();
    // Makes child the one child window, over the whole client area, with the keyboard focus.
    void SetChildContent(HWND child);
    // The native window, while it exists.
    HWND GetHandle() const { return m_windowHandle; }
    // Post the quit message when the window is destroyed.
    void SetQuitOnClose(bool quitOnClose) { m_quitOnClose = quitOnClose; }
    RECT ClientArea() const;

    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept;
    // Gives the title bar the dark look when the user's app theme is dark.
    static void UpdateTheme(HWND window);

protected:
    virtual LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept;
    // Called once the native window exists; false stops the creation.
    virtual bool OnCreate();
    // Called when the window goes away, before the native window is released.
    virtual void OnDestroy();

private:
    static Win32Window* GetThisFromHandle(HWND window) noexcept;

    bool m_quitOnClose = false;
    HWND m_windowHandle = nullptr;
    HWND m_childContent = nullptr;
};
