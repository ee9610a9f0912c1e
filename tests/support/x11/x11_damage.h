#pragma once
// The DAMAGE extension's reports of drawing, spoken over Xlib by hand: the machine has the
// extension's protocol headers but not its client library. Kept apart from x11_display.cpp,
// whose Xutil.h names a type that the protocol headers redefine.

#include <X11/Xlib.h>

namespace x11::damage {

// A report that something was drawn on a window, as this file hands it to XNextEvent.
struct Drawn {
    int type;
    unsigned long serial;
    Bool send_event;
    ::Display* display;
    Window window;
    int x;
    int y;
    int width;
    int height;
};

// Prepares the display for reports: the event type they arrive as, or -1 when the server has
// no DAMAGE extension.
int setUp(::Display* d);
// Every drawing on the window from now on is reported, one rectangle at a time.
bool watch(::Display* d, Window window);

}  // namespace x11::damage
