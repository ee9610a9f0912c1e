// The Win32 layer over Qt: top-level windows are QWidgets whose Qt events arrive at their
// window procedure as the window messages Windows would send; the message queue waits in
// Qt's event loop; what Windows keeps for the user lives in a store (win32_store.h).
#include "win32.h"
#include "win32_store.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

namespace {

// Holds window classes, live windows, posted messages and stand-alone settings in one State,
// shared by the C entry points and the setters in namespace win32. A class must be registered, and
// a QApplication must exist, before CreateWindowExW can make a Window; the Window copies the
// class's procedure. Window::send is the one path to that procedure, whether a message starts as a
// Qt event, a direct SendMessageW, or a posted message taken by GetMessageW and handed to
// DispatchMessageW. DestroyWindow ends that path and unregisters the handle. The remaining
// functions answer registry, monitor, library, console, command-line and text-conversion calls.
class Window;

// An icon resource, read when a window first needs it: decoding it (and the first image read
// of the process looks through every image plug-in) is no work for a window's first frame.
struct IconResource {
    QString path;
    std::optional<QIcon> icon;

    // Decodes on the first call and keeps the result, so later windows of the same class reuse it.
    // The reference stays good as long as the resource itself, which lives in a map node of State.
    const QIcon& get() {
        if (!icon)
            icon.emplace(path);
        return *icon;
    }
};

// The icon and cursor handles point at objects held in State (see LoadIconW and LoadCursorW); the
// class does not own them.
struct WindowClass {
    UINT style = 0;
    WNDPROC proc = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
};

// An entry with present false differs from no entry at all: it makes RegGetValueW report the value
// as missing without asking the desktop.
struct RegistryValue {
    bool present = false;  // false: explicitly missing
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct State {
    std::map<std::u16string, WindowClass> classes;
    // Holds a window from just before WM_NCCREATE until just after WM_NCDESTROY. The pointers do
    // not own the windows: DestroyWindow erases the entry and then deletes the object.
    std::unordered_map<HWND, Window*> windows;
    std::deque<MSG> queue;
    // Kept apart from the queue so that the quit message can wait until the posted messages are
    // gone; quitCode means something only while this is set.
    bool quitPending = false;
    int quitCode = 0;
    std::map<std::u16string, RegistryValue> registry;
    std::vector<std::string> arguments;
    // When set, GetCommandLineW returns this text instead of building one from the arguments.
    std::optional<std::u16string> commandLine;
    // Storage behind the pointer GetCommandLineW returns. The next call rewrites it, so the caller
    // must not keep the earlier pointer or free it.
    std::u16string commandLineBuffer;
    std::string consoleDevice = "/dev/tty";
    // Empty means find out from the system; a value overrides the answer. debuggerPresent works
    // the same way.
    std::optional<bool> parentConsole;
    std::optional<bool> debuggerPresent;
    std::map<UINT, int> defaultProcCounts;
    // A map rather than a vector because LoadIconW hands out addresses of its elements, and map
    // nodes do not move when others are added.
    std::map<int, IconResource> icons;
    std::optional<QCursor> arrow;  // made once the application exists
};

// Built on first use, so the setters work before the application object exists.
State& state() {
    static State s;
    return s;
}

// One value for each thread, as on Windows: a failure on one thread does not overwrite the code
// another is about to read.
thread_local DWORD lastError = ERROR_SUCCESS;

// Asks for a QApplication, not just any QCoreApplication, because widgets, cursors and screens
// need the graphical one. With no instance the cast gives null and the answer is false.
bool haveApplication() {
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Folds only A to Z, which makes registry keys and names compare without regard to ASCII case;
// other letters must match exactly.
std::u16string lowered(std::u16string text) {
    for (auto& c : text)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return text;
}

// Builds the one lookup string for a value. The doubled backslash marks where the key ends: key
// A\B with name C gives A\B\\C, while key A with name B\C gives A\\B\C, so the two stay apart. The
// root is cut to 32 bits, so a sign-extended handle and a plain one name the same root.
std::u16string registryPath(HKEY root, const std::u16string& key, const std::u16string& name) {
    const auto rootId = static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(root));
    std::u16string path;
    for (char c : std::to_string(rootId))
        path.push_back(char16_t(c));
    return path + u"\\" + lowered(key) + u"\\\\" + lowered(name);
}

const std::u16string& themeValuePath() {
    static const std::u16string path = registryPath(
        HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        u"AppsUseLightTheme");
    return path;
}

// The desktop's colour-scheme preference through the desktop portal: 1 asks for dark, 2 for
// light, 0 (or no portal at all) says nothing.
std::optional<DWORD> desktopAppsUseLightTheme() {
    // Without an address in the environment the session bus is not touched at all, which spares
    // the lookup and its cost.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // The call blocks the calling thread, so a portal that does not answer holds up the registry
    // read by at most this long.
    constexpr int kPortalTimeoutMs = 300;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    QVariant value = reply.arguments().constFirst();
    // The portal's Read wraps its answer in a variant inside the reply's own variant, so the
    // wrapping is peeled off until a plain value is left; toUInt on a wrapped one would fail.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    // The sense turns round here: the portal's 1 (dark) becomes 0 for AppsUseLightTheme, and its 2
    // (light) becomes 1. Anything else yields no value, which RegGetValueW reports as not found.
    if (scheme == 1)
        return DWORD(0);
    if (scheme == 2)
        return DWORD(1);
    return std::nullopt;
}

// A handle is the address of a QWidget, not necessarily of a Window, so the geometry, focus and
// parent functions also work on plain widgets. The cast checks nothing: the handle must belong to
// a live widget.
QWidget* widgetOf(HWND window) {
    return reinterpret_cast<QWidget*>(window);
}
// The parameter type matters: a Window pointer is converted to QWidget first, so widgetOf can
// reverse the cast exactly.
HWND handleOf(QWidget* widget) {
    return reinterpret_cast<HWND>(widget);
}

// Looks the handle up without dereferencing it, so a stale or foreign handle gives null. Functions
// that need a window procedure or per-window data go through here.
Window* windowOf(HWND window) {
    auto& windows = state().windows;
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : it->second;
}

// Falls back to 1.0 so that toLogical never divides by zero.
qreal ratioOf(const QWidget* widget) {
    const qreal ratio = widget->devicePixelRatioF();
    return ratio > 0 ? ratio : 1.0;
}

// Callers speak in physical pixels and Qt in logical ones. At ratio 1.5, 300 physical is 200
// logical and back again, but 100 becomes 67 and returns as 101, so a round trip can be a pixel
// off.
int toLogical(int physical, qreal ratio) {
    return int(std::lround(physical / ratio));
}
LONG toPhysical(int logical, qreal ratio) {
    return LONG(std::lround(logical * ratio));
}

// A top-level window made by CreateWindowExW.
class Window : public QWidget {
public:
    // Qt must not delete the object on close; DestroyWindow alone decides when it goes, after the
    // last messages are sent.
    Window(WNDPROC proc) : m_proc(proc) { setAttribute(Qt::WA_DeleteOnClose, false); }

    HWND handle() { return handleOf(this); }
    LONG_PTR userData = 0;
    std::map<DWORD, std::vector<BYTE>> attributes;
    // Set once by DestroyWindow and never cleared. From then on send answers 0 without calling the
    // procedure, except for the two messages DestroyWindow forces through.
    bool destroying = false;
    // How many calls of the window procedure are on the stack for this window. DestroyWindow reads
    // it to choose between deleting now and deleting later.
    int dispatchDepth = 0;
    unsigned int dpi = 96;
    // The class icon goes on the window just after it is first shown: the window manager
    // takes it whenever it comes, and the first frame does not wait for it.
    IconResource* classIcon = nullptr;

    LRESULT send(UINT message, WPARAM wparam, LPARAM lparam, bool evenWhileDestroying = false) {
        if (!m_proc || (destroying && !evenWhileDestroying))
            return 0;
        // The procedure may end up deleting this object, so the counter is touched afterwards only
        // if the guard still points at it. The result is kept in a local for the same reason.
        QPointer<Window> self(this);
        ++dispatchDepth;
        const LRESULT result = m_proc(handle(), message, wparam, lparam);
        if (self)
            --dispatchDepth;
        return result;
    }

    // Must run after winId() has created the native window; before that there is no QWindow to
    // watch and nothing would be connected.
    void watchScreen() {
        QWindow* native = windowHandle();
        if (!native)
            return;
        dpi = unsigned(std::lround(96.0 * ratioOf(this)));
        QObject::connect(native, &QWindow::screenChanged, this, [this](QScreen* screen) {
            if (!screen)
                return;
            // A ratio of 1.5 gives 144 dpi. Moving between screens of equal scale stops at the
            // comparison below, so the procedure hears only of real changes. The field is updated
            // before the message goes out.
            const qreal ratio = screen->devicePixelRatio();
            const auto newDpi = unsigned(std::lround(96.0 * ratio));
            if (newDpi == dpi)
                return;
            dpi = newDpi;
            const QRect g = geometry();
            // The far edges are left plus width and top plus height, since RECT excludes its right
            // and bottom edge while QRect::right() would be one less. The rectangle lives on this
            // stack frame, so the procedure may read it only during the message.
            RECT suggested{toPhysical(g.left(), ratio), toPhysical(g.top(), ratio),
                           toPhysical(g.left() + g.width(), ratio),
                           toPhysical(g.top() + g.height(), ratio)};
            send(WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), reinterpret_cast<LPARAM>(&suggested));
        });
    }

protected:
    // The message goes out before Qt's own handling. The base call after it still needs a live
    // object, which holds because a window destroyed during one of its messages is only scheduled
    // for deletion.
    bool event(QEvent* e) override {
        switch (e->type()) {
            case QEvent::WindowActivate:
                send(WM_ACTIVATE, WA_ACTIVE, 0);
                break;
            case QEvent::WindowDeactivate:
                send(WM_ACTIVATE, WA_INACTIVE, 0);
                break;
            case QEvent::ApplicationFontChange:
                send(WM_FONTCHANGE, 0, 0);
                break;
            case QEvent::ThemeChange:
                send(WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
                break;
            case QEvent::Show:
                if (classIcon) {
                    // A zero timer runs once control is back in the event loop, after this show
                    // event. With the window as its context, it is dropped if the window goes
                    // first. The pointer is captured by value because the member is cleared next,
                    // so that later shows do not set the icon again.
                    QTimer::singleShot(0, this,
                                       [this, icon = classIcon] { setWindowIcon(icon->get()); });
                    classIcon = nullptr;
                }
                break;
            default:
                break;
        }
        return QWidget::event(e);
    }

    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        const qreal ratio = ratioOf(this);
        // Minimised is tested first because a Qt window can carry both states at once, when it was
        // maximised before being minimised.
        const WPARAM kind = isMinimized()   ? SIZE_MINIMIZED
                            : isMaximized() ? SIZE_MAXIMIZED
                                            : SIZE_RESTORED;
        send(WM_SIZE, kind,
             MAKELPARAM(toPhysical(e->size().width(), ratio),
                        toPhysical(e->size().height(), ratio)));
    }

    // Closing asks the window procedure; its default answer destroys the window.
    void closeEvent(QCloseEvent* e) override {
        // Refusing the event keeps Qt from hiding the window itself. If the procedure passes
        // WM_CLOSE on, DefWindowProcW calls DestroyWindow; if it swallows the message, the window
        // stays open.
        e->ignore();
        send(WM_CLOSE, 0, 0);
    }

private:
    WNDPROC m_proc;
};

// Follows the desktop's colour-scheme changes, which Windows announces to every top-level
// window as a colourisation change.
class DesktopWatcher : public QObject {
    Q_OBJECT
public:
    // Runs at each window creation but acts once. The watcher is recorded before the bus is looked
    // at, so without a bus address later calls return at the first test too. The application owns
    // it as parent.
    static void ensure() {
        static DesktopWatcher* watcher = nullptr;
        if (watcher || !haveApplication())
            return;
        watcher = new DesktopWatcher(QCoreApplication::instance());
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            return;
        QDBusConnection::sessionBus().connect(QStringLiteral("org.freedesktop.portal.Desktop"),
                                              QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QStringLiteral("org.freedesktop.portal.Settings"),
                                              QStringLiteral("SettingChanged"), watcher,
                                              SLOT(settingChanged(QString, QString, QDBusVariant)));
    }

private:
    using QObject::QObject;

private Q_SLOTS:
    // The new value is ignored: the message only says that something changed, and a procedure that
    // reads AppsUseLightTheme through RegGetValueW gets a fresh answer, since the desktop's value
    // is not cached.
    void settingChanged(const QString& group, const QString& key, const QDBusVariant&) {
        if (group != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme"))
            return;
        // Works on a copy because a procedure may create or destroy windows while handling the
        // message, which would upset iteration over the live map. The guarded pointers skip
        // windows deleted meanwhile.
        std::vector<QPointer<Window>> open;
        for (auto& [handle, window] : state().windows)
            open.emplace_back(window);
        for (auto& window : open)
            if (window)
                window->send(WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    }
};

// Makes a GetMessageW that is waiting inside processEvents return and look at the queue again;
// without it a posted message could sit there until some Qt event came. Before an application
// exists there is no dispatcher and nothing to wake.
void wakeQueue() {
    if (auto* dispatcher = QCoreApplication::eventDispatcher())
        dispatcher->wakeUp();
}

// UTF-16 to UTF-8; nothing when an unpaired surrogate is met and strict is set.
std::optional<std::string> toUtf8(const char16_t* text, size_t length, bool strict) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600, which the last branch below writes as F0 9F 98 80. The extra step of i
            // passes over the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (strict)
                return std::nullopt;
            // When not strict, a lone surrogate becomes U+FFFD, the replacement character, and
            // conversion goes on.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Quotes one argument so that the command-line splitting rules give it back unchanged.
std::u16string quoteArgument(const std::u16string& arg) {
    // An empty argument must be quoted, or it would vanish between the blanks around it.
    if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string::npos)
        return arg;
    std::u16string out = u"\"";
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == u'\\') {
            ++backslashes;
            ++i;
        }
        if (i == arg.size()) {
            out.append(backslashes * 2, u'\\');
            break;
        }
        // Before a quote, n backslashes become 2n + 1, the odd one escaping the quote: a\"b is
        // written as a\\\"b. Before any other character backslashes are literal and stay as they
        // are.
        if (arg[i] == u'"') {
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        out.push_back(arg[i]);
    }
    out.push_back(u'"');
    return out;
}

std::u16string utf16(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toStdU16String();
}

// Takes a null-terminated text and returns at least one element, the program, which may be empty.
// The reverse of quoteArgument for the arguments after it.
std::vector<std::u16string> splitCommandLine(const char16_t* p) {
    std::vector<std::u16string> args;
    // The program's own path: up to the closing quote, or the first blank; no escapes.
    std::u16string program;
    if (*p == u'"') {
        ++p;
        while (*p && *p != u'"')
            program.push_back(*p++);
        if (*p == u'"')
            ++p;
    } else {
        while (*p && !isBlank(*p))
            program.push_back(*p++);
    }
    args.push_back(program);
    for (;;) {
        while (isBlank(*p))
            ++p;
        if (!*p)
            break;
        std::u16string arg;
        bool quoted = false;
        // A blank ends the argument only outside quotes, so an unclosed quote runs to the end of
        // the text.
        while (*p && (quoted || !isBlank(*p))) {
            if (*p == u'\\') {
                size_t backslashes = 0;
                while (*p == u'\\') {
                    ++backslashes;
                    ++p;
                }
                if (*p == u'"') {
                    // Two backslashes give one. With an even count the quote is left in place for
                    // the next turn of the loop, where it opens or closes quoting; with an odd
                    // count it is taken as a plain character. So \\\" yields \".
                    arg.append(backslashes / 2, u'\\');
                    if (backslashes % 2)
                        arg.push_back(*p++);
                } else {
                    arg.append(backslashes, u'\\');
                }
                continue;
            }
            if (*p == u'"') {
                // Inside quotes, a doubled quote stands for one literal quote and quoting goes on.
                // Reading p[1] stays within the text, as it is at worst the terminating null.
                if (quoted && p[1] == u'"') {
                    arg.push_back(u'"');
                    p += 2;
                    continue;
                }
                quoted = !quoted;
                ++p;
                continue;
            }
            arg.push_back(*p++);
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace

namespace win32 {

void setRegistryDword(HKEY root, const std::u16string& key, const std::u16string& name,
                      DWORD data) {
    RegistryValue v{true, REG_DWORD, std::vector<BYTE>(sizeof(DWORD))};
    std::memcpy(v.data.data(), &data, sizeof(DWORD));
    state().registry[registryPath(root, key, name)] = v;
}

void setRegistryString(HKEY root, const std::u16string& key, const std::u16string& name,
                       const std::u16string& data) {
    // The terminating null is stored and counted, as callers of RegGetValueW expect of a string: a
    // two-letter text takes 6 bytes.
    RegistryValue v{true, REG_SZ, std::vector<BYTE>((data.size() + 1) * sizeof(char16_t))};
    std::memcpy(v.data.data(), data.c_str(), v.data.size());
    state().registry[registryPath(root, key, name)] = v;
}

// Stores an explicitly missing value instead of erasing the entry. For the theme value this
// matters: an erased entry would let RegGetValueW fall back to the desktop's preference, which is
// what resetRegistry brings back.
void removeRegistryValue(HKEY root, const std::u16string& key, const std::u16string& name) {
    state().registry[registryPath(root, key, name)] = RegistryValue{};
}

void resetRegistry() {
    state().registry.clear();
}

std::optional<std::vector<BYTE>> windowAttribute(HWND window, DWORD attribute) {
    Window* w = windowOf(window);
    if (!w)
        return std::nullopt;
    auto it = w->attributes.find(attribute);
    if (it == w->attributes.end())
        return std::nullopt;
    return it->second;
}

void setProcessArguments(int argc, char** argv) {
    state().arguments.assign(argv, argv + argc);
    // Drops an earlier override so that GetCommandLineW is built from the new arguments.
    state().commandLine.reset();
}

void setCommandLine(const std::u16string& commandLine) {
    state().commandLine = commandLine;
}

void setConsoleDevice(const std::string& path) {
    state().consoleDevice = path;
}
void setParentConsole(std::optional<bool> present) {
    state().parentConsole = present;
}
void setDebuggerPresent(std::optional<bool> present) {
    state().debuggerPresent = present;
}

// Counts the calls DefWindowProcW received for the message since the last reset; looking up one
// never seen adds no entry.
int defaultProcCount(UINT message) {
    auto it = state().defaultProcCounts.find(message);
    return it == state().defaultProcCounts.end() ? 0 : it->second;
}

void resetDefaultProcCounts() {
    state().defaultProcCounts.clear();
}

void clearMessageQueue() {
    state().queue.clear();
    state().quitPending = false;
}

}  // namespace win32

extern "C" {

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    static ATOM nextAtom = 0xC000;
    // try_emplace leaves an existing class untouched, and an atom is used up only by a successful
    // registration. Class names are compared exactly, case included.
    auto [it, inserted] = state().classes.try_emplace(
        wc->lpszClassName, WindowClass{wc->style, wc->lpfnWndProc, wc->hIcon, wc->hCursor});
    if (!inserted) {
        lastError = ERROR_CLASS_ALREADY_EXISTS;
        return 0;
    }
    return nextAtom++;
}

BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE) {
    if (!className)
        return FALSE;
    // Windows already made keep working, because each holds its own copy of the procedure.
    return state().classes.erase(className) ? TRUE : FALSE;
}

HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
    if (!haveApplication() || !className) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto cls = state().classes.find(className);
    if (cls == state().classes.end()) {
        lastError = ERROR_CANNOT_FIND_WND_CLASS;
        return nullptr;
    }
    DesktopWatcher::ensure();
    // Otherwise Qt could end the application when its last window closes; here that decision
    // belongs to PostQuitMessage.
    QApplication::setQuitOnLastWindowClosed(false);

    auto* window = new Window(cls->second.proc);
    if (parent)
        window->setParent(widgetOf(parent));
    const QString title = windowName ? QString::fromUtf16(windowName) : QString();
    window->setWindowTitle(title);
    if (cls->second.icon)
        window->classIcon = reinterpret_cast<IconResource*>(cls->second.icon);
    // The cursor is copied into the widget, whereas the icon above is only remembered until the
    // first show.
    if (cls->second.cursor)
        window->setCursor(*reinterpret_cast<QCursor*>(cls->second.cursor));

    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    // If either value is CW_USEDEFAULT, position and size are both left to Qt.
    if (x != CW_USEDEFAULT && width != CW_USEDEFAULT)
        window->setGeometry(toLogical(x, ratio), toLogical(y, ratio), toLogical(width, ratio),
                            toLogical(height, ratio));
    // Asking for the id forces the native window into being, which watchScreen needs to read the
    // scale and connect to screen changes.
    window->winId();
    window->watchScreen();

    const HWND handle = window->handle();
    // Registered before the first message, so the procedure can already store its user data during
    // WM_NCCREATE; SetWindowLongPtrW would refuse an unknown handle.
    state().windows[handle] = window;
    // The order follows CREATESTRUCTW, which puts height before width and y before x. It lives
    // only for the two messages below, so the procedure must copy what it wants to keep.
    CREATESTRUCTW cs{param, instance, menu,        parent,     height,    width,
                     y,     x,        LONG(style), windowName, className, exStyle};
    // A zero answer to WM_NCCREATE skips WM_CREATE. Either refusal goes through DestroyWindow, so
    // the procedure still gets its destroy messages and can release what it had set up.
    if (!window->send(WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        window->send(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // Shown only after both creation messages succeeded, so events caused by showing find the
    // procedure's data in place.
    if (style & WS_VISIBLE)
        window->show();
    return handle;
}

BOOL WINAPI DestroyWindow(HWND handle) {
    Window* window = windowOf(handle);
    if (!window) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // Reached again when the procedure calls DestroyWindow from within its own destroy messages;
    // without this the two messages would repeat.
    if (window->destroying)
        return TRUE;
    // Set before hide() so that the events hiding causes do not reach the procedure ahead of
    // WM_DESTROY.
    window->destroying = true;
    window->hide();
    window->send(WM_DESTROY, 0, 0, true);
    window->send(WM_NCDESTROY, 0, 0, true);
    // Comes after both messages, so the procedure can still use the handle, for instance to fetch
    // its user data, while handling them. From here on IsWindow says no and posted messages left
    // for the window are dropped by DispatchMessageW.
    state().windows.erase(handle);
    // A window destroyed from inside one of its own messages goes once that message is done.
    if (window->dispatchDepth > 0)
        window->deleteLater();
    else
        delete window;
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window) {
    return windowOf(window) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND window) {
    return window && widgetOf(window)->isVisible() ? TRUE : FALSE;
}

LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
    ++state().defaultProcCounts[message];
    switch (message) {
        // Must not be 0, since CreateWindowExW takes that as a refusal and destroys the window.
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        default:
            return 0;
    }
}

LRESULT WINAPI SendMessageW(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* window = windowOf(handle);
    return window ? window->send(message, wparam, lparam) : 0;
}

BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // A null window is allowed: the message is queued for the program's own loop to look at, and
    // DispatchMessageW does nothing with it.
    if (window && !windowOf(window)) {
        lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    state().queue.push_back(MSG{window, message, wparam, lparam, 0, {0, 0}});
    wakeQueue();
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    state().quitPending = true;
    state().quitCode = exitCode;
    wakeQueue();
}

// Posted messages first; the quit message once none is left, as on Windows.
static bool takeMessage(MSG* msg, bool remove) {
    auto& s = state();
    if (!s.queue.empty()) {
        *msg = s.queue.front();
        if (remove)
            s.queue.pop_front();
        return true;
    }
    // Reached only with an empty queue. A peek that does not remove leaves the flag set, so the
    // quit message is seen again on the next call.
    if (s.quitPending) {
        *msg = MSG{nullptr, WM_QUIT, WPARAM(s.quitCode), 0, 0, {0, 0}};
        if (remove)
            s.quitPending = false;
        return true;
    }
    return false;
}

// The window and range filters are ignored: whichever message is first is returned. Returns -1 on
// failure, so a loop that tests only for non-zero would go on.
BOOL WINAPI GetMessageW(MSG* msg, HWND, UINT, UINT) {
    if (!msg || !haveApplication()) {
        lastError = ERROR_INVALID_PARAMETER;
        return -1;
    }
    // Qt events are delivered while waiting, as Windows delivers sent messages.
    while (!takeMessage(msg, true))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT remove) {
    if (!msg)
        return FALSE;
    // Qt events run first, so a message posted by one of their handlers can be returned by this
    // same call.
    if (haveApplication())
        QCoreApplication::processEvents();
    return takeMessage(msg, remove & PM_REMOVE) ? TRUE : FALSE;
}

// Qt delivers typed text itself; there is nothing to translate.
BOOL WINAPI TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (!msg)
        return 0;
    Window* window = windowOf(msg->hwnd);
    return window ? window->send(msg->message, msg->wParam, msg->lParam) : 0;
}

// Only the user-data slot exists. Returns the previous value, so 0 may mean either failure or that
// nothing was stored before; the last error is not cleared on success.
LONG_PTR WINAPI SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
    Window* window = windowOf(handle);
    if (!window || index != GWLP_USERDATA) {
        lastError = window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
        return 0;
    }
    return std::exchange(window->userData, value);
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND handle, int index) {
    Window* window = windowOf(handle);
    if (!window || index != GWLP_USERDATA) {
        lastError = window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE;
        return 0;
    }
    return window->userData;
}

BOOL WINAPI GetClientRect(HWND handle, RECT* rect) {
    if (!handle || !rect)
        return FALSE;
    QWidget* w = widgetOf(handle);
    const qreal ratio = ratioOf(w);
    *rect = RECT{0, 0, toPhysical(w->width(), ratio), toPhysical(w->height(), ratio)};
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND handle, RECT* rect) {
    if (!handle || !rect)
        return FALSE;
    QWidget* w = widgetOf(handle);
    const qreal ratio = ratioOf(w);
    // A top-level geometry() leaves out the window frame and is already in screen coordinates; a
    // child's is relative to its parent and has to be mapped.
    const QPoint origin = w->isWindow() ? w->geometry().topLeft() : w->mapToGlobal(QPoint(0, 0));
    *rect = RECT{toPhysical(origin.x(), ratio), toPhysical(origin.y(), ratio),
                 toPhysical(origin.x() + w->width(), ratio),
                 toPhysical(origin.y() + w->height(), ratio)};
    return TRUE;
}

BOOL WINAPI MoveWindow(HWND handle, int x, int y, int width, int height, BOOL repaint) {
    if (!handle)
        return FALSE;
    QWidget* w = widgetOf(handle);
    const qreal ratio = ratioOf(w);
    w->setGeometry(toLogical(x, ratio), toLogical(y, ratio), toLogical(width, ratio),
                   toLogical(height, ratio));
    if (repaint)
        w->update();
    return TRUE;
}

// Starts from the present geometry and replaces only the parts the flags allow, so a pure move
// keeps the size. Only the no-move and no-size flags are read; the stacking handle is ignored.
BOOL WINAPI SetWindowPos(HWND handle, HWND, int x, int y, int cx, int cy, UINT flags) {
    if (!handle)
        return FALSE;
    QWidget* w = widgetOf(handle);
    const qreal ratio = ratioOf(w);
    QRect g = w->geometry();
    if (!(flags & SWP_NOMOVE))
        g.moveTo(toLogical(x, ratio), toLogical(y, ratio));
    if (!(flags & SWP_NOSIZE))
        g.setSize(QSize(toLogical(cx, ratio), toLogical(cy, ratio)));
    w->setGeometry(g);
    return TRUE;
}

HWND WINAPI SetParent(HWND child, HWND newParent) {
    if (!child)
        return nullptr;
    QWidget* c = widgetOf(child);
    QWidget* old = c->parentWidget();
    // Qt hides a widget that changes parent; a window keeps its visibility on Windows. A
    // widget never shown or hidden on purpose counts as visible, as a view's window is.
    const bool visible = !c->isHidden() || !c->testAttribute(Qt::WA_WState_ExplicitShowHide);
    c->setParent(newParent ? widgetOf(newParent) : nullptr);
    if (visible)
        c->show();
    return old ? handleOf(old) : nullptr;
}

HWND WINAPI GetParent(HWND window) {
    QWidget* parent = window ? widgetOf(window)->parentWidget() : nullptr;
    return parent ? handleOf(parent) : nullptr;
}

HWND WINAPI SetFocus(HWND window) {
    QWidget* previous = QApplication::focusWidget();
    if (window)
        widgetOf(window)->setFocus(Qt::OtherFocusReason);
    return previous ? handleOf(previous) : nullptr;
}

HWND WINAPI GetFocus(void) {
    QWidget* focus = QApplication::focusWidget();
    return focus ? handleOf(focus) : nullptr;
}

BOOL WINAPI ShowWindow(HWND handle, int command) {
    if (!handle)
        return FALSE;
    QWidget* w = widgetOf(handle);
    // Read before the change, because the result reports the earlier visibility, not success.
    const bool wasVisible = w->isVisible();
    switch (command) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            w->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            w->showMaximized();
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            w->showNormal();
            break;
        default:
            w->show();
            break;
    }
    return wasVisible ? TRUE : FALSE;
}

HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags) {
    if (!haveApplication())
        return nullptr;
    QScreen* nearest = nullptr;
    // -1 means no screen measured yet; real squared distances are 0 or more.
    qint64 best = -1;
    for (QScreen* screen : QGuiApplication::screens()) {
        const qreal ratio = screen->devicePixelRatio();
        const QRect g = screen->geometry();
        const QRect physical(QPoint(toPhysical(g.x(), ratio), toPhysical(g.y(), ratio)),
                             QSize(toPhysical(g.width(), ratio), toPhysical(g.height(), ratio)));
        if (physical.contains(point.x, point.y))
            return reinterpret_cast<HMONITOR>(screen);
        // The distance to the nearest edge, or 0 when the point lies between the edges. With a
        // screen spanning 0 to 1919, x = 2000 gives 81; if y is within the screen, the squared
        // distance is 6561.
        const qint64 dx = std::max(
            {qint64(physical.left()) - point.x, qint64(0), qint64(point.x) - physical.right()});
        const qint64 dy = std::max(
            {qint64(physical.top()) - point.y, qint64(0), qint64(point.y) - physical.bottom()});
        if (best < 0 || dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    if (flags == MONITOR_DEFAULTTONEAREST)
        return reinterpret_cast<HMONITOR>(nearest);
    if (flags == MONITOR_DEFAULTTOPRIMARY)
        return reinterpret_cast<HMONITOR>(QGuiApplication::primaryScreen());
    return nullptr;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
    // Only the address counts: a stable, non-null value that identifies the program. It does not
    // come from dlopen.
    static char program;
    return moduleName ? nullptr : reinterpret_cast<HMODULE>(&program);
}

// Icon resource N of the program is the Qt resource ":/win32/icon/N.png".
HICON WINAPI LoadIconW(HINSTANCE, LPCWSTR name) {
    const auto id = reinterpret_cast<ULONG_PTR>(name);
    // Small values are resource numbers carried in the pointer; anything larger is a pointer to a
    // name, which is not supported and never dereferenced.
    if (id > 0xFFFF || !haveApplication())
        return nullptr;
    auto& icons = state().icons;
    auto it = icons.find(int(id));
    if (it == icons.end()) {
        const QString path = QStringLiteral(":/win32/icon/%1.png").arg(id);
        // A missing resource is reported here, because the image itself is not read until a window
        // is shown.
        if (!QFile::exists(path))
            return nullptr;
        it = icons.emplace(int(id), IconResource{path, std::nullopt}).first;
    }
    return reinterpret_cast<HICON>(&it->second);
}

HCURSOR WINAPI LoadCursorW(HINSTANCE, LPCWSTR name) {
    if (name != IDC_ARROW || !haveApplication())
        return nullptr;
    auto& arrow = state().arrow;
    if (!arrow)
        arrow.emplace(Qt::ArrowCursor);
    return reinterpret_cast<HCURSOR>(&*arrow);
}

HMODULE WINAPI LoadLibraryA(LPCSTR fileName) {
    if (!fileName)
        return nullptr;
    // RTLD_NOW makes a library with unresolved symbols fail here rather than at the first call
    // into it; RTLD_LOCAL keeps its symbols from serving libraries loaded later.
    return static_cast<HMODULE>(dlopen(fileName, RTLD_NOW | RTLD_LOCAL));
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName) {
    if (!module || !procName)
        return nullptr;
    void* symbol = dlsym(module, procName);
    FARPROC proc = nullptr;
    static_assert(sizeof(proc) == sizeof(symbol));
    // Copies the bits because C++ does not guarantee a cast between object and function pointers;
    // the assertion above checks that the sizes agree.
    std::memcpy(&proc, &symbol, sizeof(proc));
    return proc;
}

BOOL WINAPI FreeLibrary(HMODULE module) {
    return module && dlclose(module) == 0 ? TRUE : FALSE;
}

LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR value, DWORD flags, LPDWORD type,
                            PVOID data, LPDWORD dataSize) {
    const std::u16string path = registryPath(key, subKey ? subKey : u"", value ? value : u"");
    RegistryValue found;
    // A stored entry wins, even one marked missing. Only the theme value has a fallback, and only
    // when nothing is stored for it.
    auto it = state().registry.find(path);
    if (it != state().registry.end()) {
        found = it->second;
    } else if (path == themeValuePath()) {
        if (auto light = desktopAppsUseLightTheme()) {
            found = RegistryValue{true, REG_DWORD, std::vector<BYTE>(sizeof(DWORD))};
            std::memcpy(found.data.data(), &*light, sizeof(DWORD));
        }
    }
    if (!found.present)
        return ERROR_FILE_NOT_FOUND;
    const DWORD wanted = flags & RRF_RT_ANY;
    const bool typeOk = wanted == RRF_RT_ANY ||
                        (found.type == REG_DWORD && (wanted & RRF_RT_REG_DWORD)) ||
                        (found.type == REG_SZ && (wanted & RRF_RT_REG_SZ)) ||
                        (found.type == REG_BINARY && (wanted & RRF_RT_REG_BINARY));
    if (!typeOk)
        return ERROR_UNSUPPORTED_TYPE;
    // Written before the buffer is checked, so the caller learns the type even when the call ends
    // in ERROR_MORE_DATA.
    if (type)
        *type = found.type;
    const auto size = DWORD(found.data.size());
    // Without a buffer the call only reports the size. With one that is too small, the needed size
    // is handed back and no data is copied, so the caller can enlarge it and call again.
    if (data) {
        if (!dataSize)
            return ERROR_INVALID_PARAMETER;
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        std::memcpy(data, found.data.data(), size);
    }
    if (dataSize)
        *dataSize = size;
    return ERROR_SUCCESS;
}

HRESULT WINAPI DwmSetWindowAttribute(HWND handle, DWORD attribute, LPCVOID value, DWORD size) {
    Window* window = windowOf(handle);
    if (!window)
        return E_HANDLE;
    if (!value || size == 0)
        return E_INVALIDARG;
    const auto* bytes = static_cast<const BYTE*>(value);
    // Only records a copy of the bytes for windowAttribute to return; nothing about the window's
    // look changes here.
    window->attributes[attribute] = std::vector<BYTE>(bytes, bytes + size);
    return S_OK;
}

BOOL WINAPI AttachConsole(DWORD) {
    if (auto present = state().parentConsole)
        return *present ? TRUE : FALSE;
    // A program started from a terminal has it as its standard streams already.
    return isatty(STDOUT_FILENO) || isatty(STDERR_FILENO) ? TRUE : FALSE;
}

BOOL WINAPI AllocConsole(void) {
    // Append mode lets the probe open the device, or an ordinary file set in its place, without
    // truncating it. The stream closes on return; callers reach the console through freopen_s.
    std::ofstream probe(state().consoleDevice, std::ios::app);
    return probe.is_open() ? TRUE : FALSE;
}

BOOL WINAPI IsDebuggerPresent(void) {
    if (auto present = state().debuggerPresent)
        return *present ? TRUE : FALSE;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::atoi(line.c_str() + 10) != 0;
    return FALSE;
}

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD) {
    return S_OK;
}
void WINAPI CoUninitialize(void) {}

LPWSTR WINAPI GetCommandLineW(void) {
    auto& s = state();
    if (s.commandLine) {
        s.commandLineBuffer = *s.commandLine;
    } else {
        s.commandLineBuffer.clear();
        for (size_t i = 0; i < s.arguments.size(); ++i) {
            const std::u16string arg = utf16(s.arguments[i]);
            if (i == 0) {
                // The program path is quoted without escapes, matching how splitCommandLine reads
                // the first element; the other arguments need quoteArgument.
                s.commandLineBuffer = u"\"" + arg + u"\"";
            } else {
                s.commandLineBuffer += u" " + quoteArgument(arg);
            }
        }
    }
    return s.commandLineBuffer.data();
}

// One block holding the pointers and the texts, released by one LocalFree, as on Windows.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* argc) {
    if (!commandLine || !argc) {
        lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    std::vector<std::u16string> args = splitCommandLine(commandLine);
    // An empty command line yields the program's own path, as on Windows. args[0] exists because
    // splitCommandLine always returns the program element.
    if (!*commandLine && !state().arguments.empty())
        args[0] = utf16(state().arguments[0]);
    size_t chars = 0;
    for (const auto& a : args)
        chars += a.size() + 1;
    // Room for the pointers and a closing null pointer; they come first so that they are aligned.
    // For a and bc with 8-byte pointers that is 24 bytes, plus 5 characters of 2 bytes, 34 in all.
    const size_t pointers = (args.size() + 1) * sizeof(LPWSTR);
    auto* block = static_cast<char*>(std::malloc(pointers + chars * sizeof(char16_t)));
    if (!block)
        return nullptr;
    auto** argv = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<char16_t*>(block + pointers);
    for (size_t i = 0; i < args.size(); ++i) {
        argv[i] = text;
        std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(char16_t));
        text += args[i].size() + 1;
    }
    argv[args.size()] = nullptr;
    *argc = int(args.size());
    return argv;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
    // Matches the malloc in CommandLineToArgvW, so only memory from the same allocator may be
    // passed; null is allowed.
    std::free(memory);
    return nullptr;
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength,
                               char* multiByte, int multiByteSize, LPCSTR, BOOL* usedDefaultChar) {
    if (codePage != CP_UTF8 || !wide || wideLength == 0 || wideLength < -1 || multiByteSize < 0 ||
        (multiByteSize > 0 && !multiByte)) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;
    size_t length = 0;
    if (wideLength == -1) {
        while (wide[length])
            ++length;
        ++length;  // the terminating null is converted too
    } else {
        // An explicit length converts exactly that many units, and no terminating null is added to
        // the output.
        length = size_t(wideLength);
    }
    const auto converted = toUtf8(wide, length, flags & WC_ERR_INVALID_CHARS);
    if (!converted) {
        lastError = ERROR_NO_UNICODE_TRANSLATION;
        return 0;
    }
    if (converted->size() > size_t(INT32_MAX)) {
        lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const int needed = int(converted->size());
    // A zero size asks only how many bytes are needed, so callers usually call twice: once to
    // measure, once to convert.
    if (multiByteSize == 0)
        return needed;
    // Fails before copying, so a buffer that is too small is left untouched rather than partly
    // filled.
    if (needed > multiByteSize) {
        lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(multiByte, converted->data(), converted->size());
    return needed;
}

DWORD WINAPI GetLastError(void) {
    return lastError;
}
void WINAPI SetLastError(DWORD error) {
    lastError = error;
}

errno_t freopen_s(FILE** stream, const char* fileName, const char* mode, FILE* old) {
    if (!stream || !mode || !old)
        return EINVAL;
    std::string path = fileName ? fileName : "";
    // The Windows console names have no file on Linux, so both are mapped to the configured
    // device, the one AllocConsole probes.
    if (path == "CONOUT$" || path == "CONIN$")
        path = state().consoleDevice;
    FILE* reopened = std::freopen(path.c_str(), mode, old);
    *stream = reopened;
    return reopened ? 0 : (errno ? errno : EIO);
}

int _dup2(int fd1, int fd2) {
    // dup2 returns the new descriptor, while callers of _dup2 expect 0 for success.
    return dup2(fd1, fd2) < 0 ? -1 : 0;
}
int _fileno(FILE* stream) {
    return fileno(stream);
}

}  // extern "C"

#include "win32.moc"
