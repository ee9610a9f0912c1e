/*
 * Looks at and acts on the windows of an X display as an outside client, over one connection that
 * the constructor opens and the destructor closes. Lookups ask the server afresh each time, while
 * nextMapped() and nextReports() take events from the connection's one queue, so an event read by
 * either is gone for the other. A watch method has to be called first to select the events they
 * wait for. Without a connection the methods return empty, zero, false or -1, or do nothing.
 */
#include "support/x11/x11_display.h"

#include "support/x11/x11_damage.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>
#include <chrono>

namespace x11 {
namespace {

::Display* dpy(void* d) {
    return static_cast<::Display*>(d);
}

// Windows come and go while we look at them; a vanished one is not an error here.
int ignoreErrors(::Display*, XErrorEvent*) {
    // Xlib's default handler would end the process; returning lets the failed call report its
    // failure to the caller.
    return 0;
}

// A window without a name gives an empty text, just like one that has vanished, so searching for
// an empty title matches both.
std::string titleOf(::Display* d, Window w) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(d, w, &name) && name)
        title = name;
    if (name)
        XFree(name);
    return title;
}

// XQueryTree lists children from the bottom of the stack to the top, and this order is kept.
// position() depends on it.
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

// The windows below w whose title matches, viewable ones only, depth first.
void collect(::Display* d, Window w, const std::string& title, bool prefix,
             std::vector<unsigned long>& out) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const std::string name = titleOf(d, children[i]);
        // rfind with start 0 tests only the beginning: "Till" matches "Till - Sales" but not "My
        // Till". The check for an empty name keeps unnamed windows out when the prefix itself is
        // empty.
        const bool match = prefix ? name.rfind(title, 0) == 0 && !name.empty() : name == title;
        XWindowAttributes attributes;
        if (match && XGetWindowAttributes(d, children[i], &attributes)) {
            if (attributes.map_state == IsViewable)
                out.push_back(children[i]);
            else
                // Mapped inside a window manager's frame, it is reported only to those that
                // watch it.
                XSelectInput(d, children[i], StructureNotifyMask | PropertyChangeMask);
        }
        // Children are searched whether or not the window itself matched, so a frame and the
        // window inside it are both listed when they carry the same title, the frame first.
        collect(d, children[i], title, prefix, out);
    }
    if (children)
        XFree(children);
}

// The root's property that names one window, or 0.
Window rootWindowProperty(::Display* d, const char* name) {
    // True means the atom is not created: if nobody has ever used the name on this server, no
    // window can carry the property.
    const Atom property = XInternAtom(d, name, True);
    if (property == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Window out = 0;
    // One 32-bit item is requested. Xlib hands format 32 data over as an array of longs, even
    // where a long has 64 bits, so reading it as a Window is right on both sizes.
    if (XGetWindowProperty(d, DefaultRootWindow(d), property, 0, 1, False, XA_WINDOW, &type,
                           &format, &items, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && items == 1 && data)
        out = *reinterpret_cast<Window*>(data);
    if (data)
        XFree(data);
    return out;
}

}  // namespace

Display::Display() : m_display(XOpenDisplay(nullptr)) {
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(ignoreErrors);
    if (m_display)
        m_drawnEvent = damage::setUp(dpy(m_display));
}

Display::~Display() {
    if (m_display)
        XCloseDisplay(dpy(m_display));
}

// Looks at the root's direct children only and takes the first match from the bottom of the stack.
// The window need not be viewable; info.viewable tells.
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
        // The window can vanish between reading its title and this request, so the search goes on
        // with the next one.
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
    // XSelectInput replaces this client's earlier mask on the root, so watchMaps() and watchDesk()
    // each undo the other's selection.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    // True throws away all events queued so far, so nextMapped() sees only windows mapped after
    // this call.
    XSync(d, True);
}

std::optional<unsigned long> Display::nextMapped(const std::string& title, int waitMs) {
    ::Display* d = dpy(m_display);
    if (!d)
        return std::nullopt;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // The queue is emptied before polling, because events that Xlib has already read no longer
        // make the socket readable. Events that do not match are dropped.
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            // The title is read when the event is handled, so a name set after mapping but before
            // this point still counts.
            if (event.type == MapNotify && titleOf(d, event.xmap.window) == title)
                return event.xmap.window;
        }
        // The remaining time is worked out anew each round: with waitMs 500 and an unrelated event
        // after 200 ms, the next poll waits at most 300 ms. With waitMs 0 the queue is still
        // looked at once.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd connection{ConnectionNumber(d), POLLIN, 0};
        poll(&connection, 1, int(left.count()));
    }
}

// Top-level windows only; a window inside a window manager's frame is found by windows() instead.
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
    // The window belongs to this connection and disappears when the Display is destroyed, if not
    // before.
    const Window w =
        XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), 0,
                            BlackPixel(d, screen), WhitePixel(d, screen));
    XStoreName(d, w, "cover");
    XMapRaised(d, w);
    // Waits until the server has processed the requests, so later lookups do not run ahead of
    // them.
    XSync(d, False);
    return w;
}

int Display::position(unsigned long window) {
    ::Display* d = dpy(m_display);
    if (!d)
        return -1;
    // The index counts from the bottom: in a stack of three the topmost window is at 2. A window
    // that is not a direct child of the root gives -1.
    const std::vector<Window> all = topLevel(d);
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == window)
            return int(i);
    return -1;
}

void Display::askToClose(unsigned long window) {
    // Only a request: the window's program decides whether to close.
    sendProtocol(window, "WM_DELETE_WINDOW", CurrentTime);
}

// A message of the window manager's protocols (WM_PROTOCOLS) to the window's program.
void Display::sendProtocol(unsigned long window, const char* protocol, unsigned long data) {
    ::Display* d = dpy(m_display);
    if (!d)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // The slots hold the protocol, a time or token, and the window. A ping's answer carries them
    // back, and nextReports() reads the token from slot 1 and the window from slot 2.
    event.xclient.data.l[0] = long(XInternAtom(d, protocol, False));
    event.xclient.data.l[1] = long(data);
    event.xclient.data.l[2] = long(window);
    // With an empty event mask the event goes to the client that created the window, whatever it
    // has selected.
    XSendEvent(d, window, False, NoEventMask, &event);
    // No reply is awaited, so without a flush the message could stay in Xlib's buffer.
    XFlush(d);
}

std::vector<unsigned long> Display::windows(const std::string& title, bool prefix) {
    std::vector<unsigned long> out;
    if (::Display* d = dpy(m_display))
        collect(d, DefaultRootWindow(d), title, prefix, out);
    return out;
}

unsigned long Display::activeWindow() {
    ::Display* d = dpy(m_display);
    return d ? rootWindowProperty(d, "_NET_ACTIVE_WINDOW") : 0;
}

bool Display::windowManagerRunning() {
    ::Display* d = dpy(m_display);
    // Tests only that the root names a check window; that window itself is not looked up.
    return d && rootWindowProperty(d, "_NET_SUPPORTING_WM_CHECK") != 0;
}

std::optional<WindowInfo> Display::describe(unsigned long window) {
    ::Display* d = dpy(m_display);
    XWindowAttributes attributes;
    if (!d || !XGetWindowAttributes(d, window, &attributes))
        return std::nullopt;
    WindowInfo info;
    info.id = window;
    Window child = 0;
    // Attributes give a position relative to the parent, so the window's own origin is translated
    // to the root to get screen coordinates at any depth.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &info.x, &info.y, &child);
    info.width = attributes.width;
    info.height = attributes.height;
    info.viewable = attributes.map_state == IsViewable;
    return info;
}

std::optional<Image> Display::grab(unsigned long window) {
    ::Display* d = dpy(m_display);
    XWindowAttributes attributes;
    if (!d || !XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width <= 0 || attributes.height <= 0)
        return std::nullopt;
    // Only the part on the screen can be read (the server refuses the whole request otherwise);
    // the rest stays black.
    int left = 0, top = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &left, &top, &child);
    const int screenWidth = DisplayWidth(d, DefaultScreen(d));
    const int screenHeight = DisplayHeight(d, DefaultScreen(d));
    // The bounds are in window coordinates. On a screen 1280 wide, a window 300 wide at left -50
    // gives x0 = 50 and x1 = 300; at left 1200 it gives x0 = 0 and x1 = 80.
    const int x0 = std::max(0, -left), y0 = std::max(0, -top);
    const int x1 = std::min(attributes.width, screenWidth - left);
    const int y1 = std::min(attributes.height, screenHeight - top);
    // Nothing of the window lies on the screen.
    if (x1 <= x0 || y1 <= y0)
        return std::nullopt;
    XImage* shot =
        XGetImage(d, window, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (!shot)
        return std::nullopt;
    Image out;
    out.width = attributes.width;
    out.height = attributes.height;
    // The image has the window's full size and starts as opaque black, which is what unread parts
    // keep.
    out.argb.assign(std::size_t(out.width) * std::size_t(out.height), 0xff000000u);
    // The virtual displays here are TrueColor, 8 bits a channel.
    const auto channel = [](unsigned long value, unsigned long mask) {
        // An empty mask has no lowest bit, and the loop below would not find one.
        if (!mask)
            return 0ul;
        int shift = 0;
        while (!((mask >> shift) & 1ul))
            ++shift;
        // For mask 0xff0000 the shift is 16, so the pixel 0x123456 gives 0x12.
        return ((value & mask) >> shift) & 0xfful;
    };
    for (int y = 0; y < shot->height; ++y)
        for (int x = 0; x < shot->width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            // Adding x0 and y0 puts the part that was read back in its place: with x0 = 50, column
            // 0 of the shot becomes column 50 of the image.
            out.argb[std::size_t(y + y0) * std::size_t(out.width) + std::size_t(x + x0)] =
                std::uint32_t(0xff000000ul | (channel(p, shot->red_mask) << 16) |
                              (channel(p, shot->green_mask) << 8) | channel(p, shot->blue_mask));
        }
    XDestroyImage(shot);
    return out;
}

void Display::watchDesk() {
    ::Display* d = dpy(m_display);
    if (!d)
        return;
    // A ping is answered to the root for those that watch its structure.
    XSelectInput(d, DefaultRootWindow(d),
                 StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask);
    // False keeps the events already queued, unlike in watchMaps().
    XSync(d, False);
}

bool Display::watchWindow(unsigned long window) {
    ::Display* d = dpy(m_display);
    if (!d)
        return false;
    XSelectInput(d, window, StructureNotifyMask | PropertyChangeMask);
    // The result speaks of drawing reports only. Structure and property events are selected even
    // when it is false, as on a server without DAMAGE.
    const bool drawn = m_drawnEvent >= 0 && damage::watch(d, window);
    XSync(d, False);
    return drawn;
}

void Display::ping(unsigned long window, unsigned long token) {
    // The token comes back in the Answered report, so a caller can tell which ping was answered.
    sendProtocol(window, "_NET_WM_PING", token);
}

std::vector<Report> Display::nextReports(int waitMs) {
    std::vector<Report> out;
    ::Display* d = dpy(m_display);
    if (!d)
        return out;
    // A look without waiting takes all that the server made before it.
    if (waitMs <= 0)
        XSync(d, False);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            Report report;
            // The number is known only at run time. Without DAMAGE it is -1, which no event type
            // equals.
            if (event.type == m_drawnEvent) {
                // toEvent() filled this event's storage as a Drawn, so it is read back as one.
                const auto* drawn = reinterpret_cast<const damage::Drawn*>(&event);
                report = {Report::Drawn, drawn->window,
                          Area{drawn->x, drawn->y, drawn->width, drawn->height}};
            } else if (event.type == ClientMessage && event.xclient.format == 32 &&
                       Atom(event.xclient.data.l[0]) == XInternAtom(d, "_NET_WM_PING", False)) {
                report = {Report::Answered, Window(event.xclient.data.l[2]), Area{},
                          static_cast<unsigned long>(event.xclient.data.l[1])};
            } else if (event.type == CreateNotify &&
                       event.xcreatewindow.parent == DefaultRootWindow(d)) {
                // A new top-level window: its name, its moves into a frame and its mapping are
                // reported to those that watch it.
                XSelectInput(d, event.xcreatewindow.window,
                             StructureNotifyMask | PropertyChangeMask);
            } else if (event.type == DestroyNotify &&
                       event.xdestroywindow.event == event.xdestroywindow.window) {
                // A top-level window's end can be reported twice, through the root's selection and
                // through its own. Only the window's own copy counts here.
                report = {Report::Gone, event.xdestroywindow.window, Area{}};
            } else if (event.type == ConfigureNotify &&
                       event.xconfigure.event == event.xconfigure.window) {
                // Here too only the window's own copy is taken. The area carries the new size,
                // with its position left at zero.
                report = {Report::Sized, event.xconfigure.window,
                          Area{0, 0, event.xconfigure.width, event.xconfigure.height}};
            }
            // An event that fits no case is pushed as a default Report, so it also ends the wait.
            out.push_back(report);
        }
        // The first batch ends the call, so waitMs is the longest wait for something to happen and
        // not a time over which reports are gathered.
        if (!out.empty())
            return out;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return out;
        pollfd connection{ConnectionNumber(d), POLLIN, 0};
        poll(&connection, 1, int(left.count()));
    }
}

}  // namespace x11
