/*
 * Reads and changes the stack of top-level X windows over one connection, opened by the
 * constructor and closed by the destructor. Both viewable and position ask the server for a new
 * window list on each call, so an index from position may be out of date once a window is mapped,
 * raised or closed. Without a connection the results are an empty list, 0 or -1, and askToClose
 * does nothing.
 */
#include "x11_stack.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x11 {
namespace {

::Display* dpy(void* d) {
    return static_cast<::Display*>(d);
}

// Windows come and go while we look at them; a vanished one is not an error here.
int ignoreErrors(::Display*, XErrorEvent*) {
    return 0;
}

std::string titleOf(::Display* d, Window w) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(d, w, &name) && name)
        title = name;
    if (name)
        XFree(name);
    return title;
}

std::vector<Window> topLevel(::Display* d) {
    std::vector<Window> out;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count))
        return out;
    out.assign(children, children + count);
    if (children)
        XFree(children);
    return out;
}

}  // namespace

Stack::Stack() : m_display(XOpenDisplay(nullptr)) {
    // The handler applies to the whole process, not to this display, and stays set after the
    // destructor. Xlib's default handler would end the program on the first request for a vanished
    // window.
    XSetErrorHandler(ignoreErrors);
}

Stack::~Stack() {
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

std::vector<unsigned long> Stack::viewable(const std::string& title) {
    std::vector<unsigned long> out;
    ::Display* d = dpy(m_display);
    if (!d)
        return out;
    for (Window w : topLevel(d)) {
        XWindowAttributes attributes;
        // For a window gone since the listing XGetWindowAttributes returns 0, which keeps the
        // uninitialised attributes from being read.
        if (titleOf(d, w) == title && XGetWindowAttributes(d, w, &attributes) &&
            attributes.map_state == IsViewable)
            out.push_back(w);
    }
    return out;
}

unsigned long Stack::cover(int x, int y, int width, int height) {
    ::Display* d = dpy(m_display);
    if (!d)
        return 0;
    const int screen = DefaultScreen(d);
    const Window w =
        XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), 0,
                            BlackPixel(d, screen), WhitePixel(d, screen));
    XStoreName(d, w, "cover");
    XMapRaised(d, w);
    // Waits until the server has processed the requests, where a flush would only send them.
    XSync(d, False);
    return w;
}

int Stack::position(unsigned long window) {
    ::Display* d = dpy(m_display);
    if (!d)
        return -1;
    const std::vector<Window> all = topLevel(d);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == window)
            return int(i);
    return -1;
}

void Stack::askToClose(unsigned long window) {
    ::Display* d = dpy(m_display);
    if (!d)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window.
    XSendEvent(d, window, False, NoEventMask, &event);
    // Sends without waiting, so the window may still exist on return.
    XFlush(d);
}

}  // namespace x11
