/*
 * Wraps a native top-level window in an object and routes the window's messages back to that
 * object. Create hands the object to CreateWindowExW, WndProc stores it in the window's user data
 * at WM_NCCREATE, and later messages reach MessageHandler, which a subclass can override. All
 * objects share one window class: Create registers it when needed, and the destructor of the last
 * object unregisters it once the window is gone. Destroy is entered both by callers and from
 * WM_DESTROY, and m_windowHandle tells it whether a native window is left to release.
 */
#include "win32_window.h"

#include "resource.h"

#include <corvane/embedder.h>

namespace {

constexpr const WCHAR kWindowClassName[] = TEXT("CorvaneTillMainWindow");

// The registry value of the user's app theme: 0 when apps should look dark.
constexpr const WCHAR kThemeKey[] =
    TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
constexpr const WCHAR kThemeValue[] = TEXT("AppsUseLightTheme");

// The desktop window manager's immersive dark-mode attribute (not in every SDK's headers).
constexpr DWORD kDwmUseImmersiveDarkMode = 20;

// Windows alive in this process, and whether the window class is registered.
int activeWindowCount = 0;
bool windowClassRegistered = false;

// Fractions are cut off: at 144 DPI the scale is 1.5, so 1280 becomes 1920 and 5 becomes 7.
int Scale(unsigned int logical, double scale) {
    return static_cast<int>(logical * scale);
}

// Scales the non-client area (title bar, frame) with the DPI, on systems that offer it.
void EnableNonClientDpiScalingIfAvailable(HWND window) {
    // Looked up at run time, so the program still starts where User32 lacks the function.
    // FreeLibrary below balances this load.
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    FARPROC proc = GetProcAddress(user32, "EnableNonClientDpiScaling");
    if (proc) {
        auto enable =
            reinterpret_cast<EnableNonClientDpiScaling>(reinterpret_cast<void (*)()>(proc));
        enable(window);
    }
    FreeLibrary(user32);
}

void RegisterWindowClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = Win32Window::WndProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Without a brush the system does not erase the client area before painting, which the child
    // content covers anyway.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassExW(&windowClass);
}

}  // namespace

Win32Window::Win32Window() {
    // Counts objects, not native windows: an object whose Create was not called yet also keeps the
    // class registered.
    ++activeWindowCount;
}

Win32Window::~Win32Window() {
    // Counted down before Destroy, so that the last object finds zero there and unregisters the
    // class. Virtual calls no longer reach a subclass at this point; one that needs its own
    // OnDestroy has to call Destroy in its own destructor.
    --activeWindowCount;
    Destroy();
}

bool Win32Window::Create(const WideString& title, const Point& origin, const Size& size) {
    // A repeated Create replaces the earlier window. OnDestroy therefore runs even on the first
    // call, before any OnCreate.
    Destroy();

    if (!windowClassRegistered) {
        RegisterWindowClass();
        // A failed registration is not retried: creating the window then fails.
        windowClassRegistered = true;
    }

    // The unscaled origin picks the monitor, because the scale is known only once the monitor is.
    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const unsigned int dpi = CorvaneDesktopGetDpiForMonitor(monitor);
    const double scale = dpi / 96.0;

    // WM_NCCREATE is handled before this call returns, so m_windowHandle is already set when
    // OnCreate runs.
    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  Scale(origin.x, scale), Scale(origin.y, scale),
                                  Scale(size.width, scale), Scale(size.height, scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;

    UpdateTheme(window);
    return OnCreate();
}

bool Win32Window::Show() {
    // ShowWindow reports whether the window was visible before, so false on the first call is no
    // failure.
    return ShowWindow(m_windowHandle, SW_SHOWNORMAL);
}

LRESULT CALLBACK Win32Window::WndProc(HWND window, UINT message, WPARAM wparam,
                                      LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        EnableNonClientDpiScalingIfAvailable(window);
        static_cast<Win32Window*>(create->lpCreateParams)->m_windowHandle = window;
    } else if (Win32Window* that = GetThisFromHandle(window)) {
        return that->MessageHandler(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::MessageHandler(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept {
    switch (message) {
        case WM_DESTROY:
            // The native window is going already: Destroy must not destroy it again.
            m_windowHandle = nullptr;
            // When Destroy itself caused this message, OnDestroy runs a second time here, so
            // overrides must tolerate repeated calls.
            Destroy();
            if (m_quitOnClose)
                PostQuitMessage(0);
            return 0;

        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }

        case WM_SIZE: {
            // Sizes also arrive during creation, before a child is set.
            if (m_childContent) {
                const RECT rect = ClientArea();
                MoveWindow(m_childContent, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, TRUE);
            }
            return 0;
        }

        case WM_ACTIVATE:
            if (m_childContent)
                SetFocus(m_childContent);
            return 0;

        case WM_DWMCOLORIZATIONCOLORCHANGED:
            UpdateTheme(window);
            return 0;
    }

    return DefWindowProcW(m_windowHandle, message, wparam, lparam);
}

void Win32Window::Destroy() {
    OnDestroy();

    if (m_windowHandle) {
        DestroyWindow(m_windowHandle);
        m_windowHandle = nullptr;
    }
    // Zero is reached only in the last object's destructor. The class can be unregistered only
    // after its windows are gone, hence after DestroyWindow.
    if (activeWindowCount == 0) {
        UnregisterClassW(kWindowClassName, nullptr);
        windowClassRegistered = false;
    }
}

Win32Window* Win32Window::GetThisFromHandle(HWND window) noexcept {
    // Null until WM_NCCREATE has stored the object; WndProc gives such early messages to the
    // default procedure.
    return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void Win32Window::SetChildContent(HWND child) {
    m_childContent = child;
    // Parenting comes first, since MoveWindow places a child relative to its parent's client area.
    SetParent(child, m_windowHandle);
    const RECT frame = ClientArea();
    MoveWindow(child, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(m_childContent);
}

RECT Win32Window::ClientArea() const {
    RECT frame{};
    GetClientRect(m_windowHandle, &frame);
    return frame;
}

bool Win32Window::OnCreate() {
    return true;
}

void Win32Window::OnDestroy() {}

void Win32Window::UpdateTheme(HWND window) {
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS result = RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, RRF_RT_REG_DWORD,
                                        nullptr, &light, &size);
    // Without a readable value the title bar keeps its current look.
    if (result != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0;
    DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark));
}
