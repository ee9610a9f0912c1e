#pragma once
// A few questions to the X server about top-level windows, for the tests and benches that start
// the real program, kept apart from Qt's headers (Xlib's macros clash with them). Without a
// window manager the top-level windows are the root window's children, bottom first.

#include <cstdint>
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

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool contains(int px, int py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
};

// A window's pixels as 0xAARRGGBB, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
    std::uint32_t pixel(int x, int y) const {
        return argb[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

// One report of the server: something drawn on a watched window (in its own coordinates), a
// watched window's new size, a ping's answer, a watched window gone, or any other change of the
// windows (mapped, moved, activated, named).
struct Report {
    enum Kind { Drawn, Sized, Answered, Gone, Other };
    Kind kind = Other;
    unsigned long window = 0;
    Area area;
    unsigned long token = 0;  // an answered ping's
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

    // The viewable windows anywhere below the root (under a window manager's frames too) whose
    // title is title, or begins with it.
    std::vector<unsigned long> windows(const std::string& title, bool prefix = false);
    // The window the window manager names active, or 0.
    unsigned long activeWindow();
    // A window manager has announced itself on the root window.
    bool windowManagerRunning();
    // The window's size and whether it shows, or nothing when it is gone.
    std::optional<WindowInfo> describe(unsigned long window);
    // The window's pixels, or nothing when it is gone or not shown.
    std::optional<Image> grab(unsigned long window);

    // From now on the server reports every change of the windows and of the root's properties
    // (the window manager's check, its list of windows, the active one).
    void watchDesk();
    // From now on the server reports every change of the window's size and everything drawn on
    // it; false when the server cannot report drawing.
    bool watchWindow(unsigned long window);
    // Asks the window's program whether it is there (_NET_WM_PING, as a window manager does);
    // its answer comes as a report of kind Answered with the token. A program answers once it
    // has handled every event the server sent it before.
    void ping(unsigned long window, unsigned long token);
    // Waits up to waitMs for the server's next reports and takes every one that is there, in
    // the order the server made them.
    std::vector<Report> nextReports(int waitMs);

private:
    void sendProtocol(unsigned long window, const char* protocol, unsigned long data);

    void* m_display = nullptr;
    int m_drawnEvent = -1;
};

}  // namespace x11
