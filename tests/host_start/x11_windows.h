#pragma once
// A few questions to the X server about top-level windows, kept apart from Qt's headers
// (Xlib's macros clash with them).

#include <optional>
#include <string>

namespace x11 {

struct WindowInfo {
    unsigned long id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
};

class Display {
public:
    Display();  // the one in $DISPLAY
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    bool connected() const { return m_display != nullptr; }
    // The first top-level window with that title.
    std::optional<WindowInfo> find(const std::string& title);
    // Asks the window to close, as a window manager's close button does.
    void askToClose(unsigned long window);

private:
    void* m_display = nullptr;
};

}  // namespace x11
