#pragma once
// Top-level windows of the X server and their stacking order, kept apart from Qt's headers
// (Xlib's macros clash with them). Without a window manager the top-level windows are the
// root window's children, bottom first.

#include <string>
#include <vector>

namespace x11 {

class Stack {
public:
    Stack();  // the display in $DISPLAY
    ~Stack();
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    bool connected() const { return m_display != nullptr; }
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
