#pragma once
// A few questions to the X server about top-level windows, for the tests and benches that start
// the real program, kept apart from Qt's headers (Xlib's macros clash with them). Without a
// window manager the top-level windows are the root window's children, bottom first.

#include <optional>
#include <string>
#include <vector>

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
    // From now on the server reports every top-level window that is mapped; reports that came
    // before are dropped.
    void watchMaps();
    // The next top-level window with that title to be mapped (after watchMaps), waiting up to
    // waitMs for it; nothing when none was mapped meanwhile. The server tells as it maps the
    // window, so nobody asks it again and again while the program starts.
    std::optional<unsigned long> nextMapped(const std::string& title, int waitMs);
    // The viewable top-level windows with that title, bottom first.
    std::vector<unsigned long> viewable(const std::string& title);
    // Maps a plain window of our own over the given area, on top of the others.
    unsigned long cover(int x, int y, int width, int height);
    // Where the window is in the stack: 0 at the bottom; -1 when it is not a top-level one.
    int position(unsigned long window);
    // Asks the window to close, as a window manager's close button does.
    void askToClose(unsigned long window);

private:
    void* m_display = nullptr;
};

}  // namespace x11
