#include "support/x11/x11_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <chrono>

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

Display::Display() : m_display(XOpenDisplay(nullptr)) {
    XSetErrorHandler(ignoreErrors);
}

Display::~Display() {
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

std::optional<WindowInfo> Display::find(const std::string& title) {
    ::Display* d = dpy(m_display);
    if (!d)
        return std::nullopt;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count))
        return std::nullopt;
    std::optional<WindowInfo> found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (titleOf(d, children[i]) != title)
            continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, children[i], &attributes))
            continue;
        WindowInfo info;
        info.id = children[i];
        Window child = 0;
        XTranslateCoordinates(d, children[i], root, 0, 0, &info.x, &info.y, &child);
        info.width = attributes.width;
        info.height = attributes.height;
        info.viewable = attributes.map_state == IsViewable;
        found = info;
    }
    if (children)
        XFree(children);
    return found;
}

void Display::watchMaps() {
    ::Display* d = dpy(m_display);
    if (!d)
        return;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
}

std::optional<unsigned long> Display::nextMapped(const std::string& title, int waitMs) {
    ::Display* d = dpy(m_display);
    if (!d)
        return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == MapNotify && titleOf(d, event.xmap.window) == title)
                return event.xmap.window;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd connection{ConnectionNumber(d), POLLIN, 0};
        poll(&connection, 1, int(left.count()));
    }
}

std::vector<unsigned long> Display::viewable(const std::string& title) {
    std::vector<unsigned long> out;
    ::Display* d = dpy(m_display);
    if (!d)
        return out;
    for (Window w : topLevel(d)) {
        XWindowAttributes attributes;
        if (titleOf(d, w) == title && XGetWindowAttributes(d, w, &attributes) &&
            attributes.map_state == IsViewable)
            out.push_back(w);
    }
    return out;
}

unsigned long Display::cover(int x, int y, int width, int height) {
    ::Display* d = dpy(m_display);
    if (!d)
        return 0;
    const int screen = DefaultScreen(d);
    const Window w =
        XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), 0,
                            BlackPixel(d, screen), WhitePixel(d, screen));
    XStoreName(d, w, "cover");
    XMapRaised(d, w);
    XSync(d, False);
    return w;
}

int Display::position(unsigned long window) {
    ::Display* d = dpy(m_display);
    if (!d)
        return -1;
    const std::vector<Window> all = topLevel(d);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == window)
            return int(i);
    return -1;
}

void Display::askToClose(unsigned long window) {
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
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

}  // namespace x11
