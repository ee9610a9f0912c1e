// The Win32 layer itself: Qt events arrive as window messages, the message queue and the
// quit message behave as the host's loop expects, and the text and registry calls keep the
// Windows rules.
#include "win32/win32.h"
#include "win32/win32_store.h"

#include <QApplication>
#include <QTest>

#include <cstring>
#include <vector>

namespace {

// One window procedure serves each window class registered here: it appends every message to a
// global list, then passes it to the default procedure. A test acts through Qt or through Win32
// calls, then compares the list, or what the calls returned, with what Windows rules lead it to
// expect. The list and the message queue outlive a single test, so both are emptied before each
// one, and some tests empty the list again midway to judge the next step alone.
struct Seen {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// Entries stand in order of arrival and do not say which window got them, so messages of two live
// windows cannot be told apart.
std::vector<Seen> seen;
// Taken from the latest WM_NCCREATE and not reset between tests.
void* createParam = nullptr;

LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Recorded before the default handling, so a message sent from within that handling stands
    // after its cause: WM_CLOSE comes before the WM_DESTROY it leads to.
    seen.push_back({message, wparam, lparam});
    // The cast holds only for messages whose lparam points to a CREATESTRUCTW; elsewhere it is a
    // plain number or another pointer.
    if (message == WM_NCCREATE)
        createParam = reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams;
    return DefWindowProcW(window, message, wparam, lparam);
}

// Drops the parameters so that a whole sequence can be compared at once; an extra or misplaced
// message then fails the test.
std::vector<UINT> messages() {
    std::vector<UINT> out;
    for (const auto& s : seen)
        out.push_back(s.message);
    return out;
}

// Asks for presence only, for steps during which other messages may arrive too.
bool saw(UINT message) {
    for (const auto& s : seen)
        if (s.message == message)
            return true;
    return false;
}

const WCHAR kClass[] = u"LayerTestWindow";

}  // namespace

class TestWin32 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = kClass;
        QVERIFY(RegisterClassExW(&wc));
        QVERIFY(!RegisterClassExW(&wc));  // once per name
        QCOMPARE(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
    }

    void init() {
        seen.clear();
        win32::clearMessageQueue();
    }

    // Objects handed to deleteLater go now, not in the middle of a later test; deferred deletes
    // otherwise wait for an event loop.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void qtEventsArriveAsMessages() {
        int param = 0;
        HWND window = CreateWindowExW(0, kClass, u"Layer", WS_OVERLAPPEDWINDOW, 5, 6, 300, 200,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), &param);
        QVERIFY(window);
        QCOMPARE(createParam, static_cast<void*>(&param));
        // No event loop has run yet, so creation must send these two itself, in this order and
        // with nothing else.
        QVERIFY((messages() == std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
        QVERIFY(!IsWindowVisible(window));

        // In this layer the window handle is the widget's own address.
        QWidget* w = reinterpret_cast<QWidget*>(window);
        ShowWindow(window, SW_SHOWNORMAL);
        w->activateWindow();
        QTRY_VERIFY(saw(WM_ACTIVATE));
        // Drops the messages of the first show, so that a WM_SIZE found below comes from the
        // resize.
        seen.clear();
        w->resize(320, 240);
        QTRY_VERIFY(saw(WM_SIZE));
        for (const auto& s : seen)
            if (s.message == WM_SIZE) {
                // Width is in the low word and height in the high word: 320 by 240 arrives as 240
                // * 65536 + 320 = 15728960.
                QCOMPARE(LOWORD(s.lparam), WORD(320));
                QCOMPARE(HIWORD(s.lparam), WORD(240));
            }

        seen.clear();
        QFont font = QApplication::font();
        font.setPointSize(font.pointSize() + 1);
        QApplication::setFont(font);
        QTRY_VERIFY(saw(WM_FONTCHANGE));

        seen.clear();
        QEvent themeChange(QEvent::ThemeChange);
        // sendEvent delivers before it returns, so the check below needs no waiting.
        QApplication::sendEvent(w, &themeChange);
        QVERIFY(saw(WM_DWMCOLORIZATIONCOLORCHANGED));

        // Closing asks the window procedure; the default answer destroys the window.
        seen.clear();
        w->close();
        // WM_ACTIVATE may or may not come between the close and the destruction; both sequences
        // pass, and no other does.
        QVERIFY(
            (messages() == std::vector<UINT>{WM_CLOSE, WM_ACTIVATE, WM_DESTROY, WM_NCDESTROY}) ||
            (messages() == std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
        QVERIFY(!IsWindow(window));
    }

    void queueKeepsOrderAndQuitsLast() {
        HWND window = CreateWindowExW(0, kClass, u"Queue", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                      nullptr, nullptr, nullptr, nullptr);
        QVERIFY(window);
        PostMessageW(window, WM_USER + 1, 1, 0);
        // Posted between the two messages, yet it must not overtake the second: the quit is
        // reported only once the queue is empty.
        PostQuitMessage(3);
        PostMessageW(window, WM_USER + 2, 2, 0);
        // Leaves out the creation messages, so the list holds only what dispatching delivers.
        seen.clear();
        MSG msg{};
        std::vector<UINT> order;
        // GetMessageW returns zero for WM_QUIT but still fills msg, which is why the exit code can
        // be read after the loop.
        while (GetMessageW(&msg, nullptr, 0, 0)) {
            order.push_back(msg.message);
            DispatchMessageW(&msg);
        }
        QVERIFY((order == std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
        QCOMPARE(msg.message, UINT(WM_QUIT));
        QCOMPARE(msg.wParam, WPARAM(3));
        QVERIFY((messages() == std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
        QVERIFY(!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // taken once
        DestroyWindow(window);
    }

    void wideToMultiByteRules() {
        // A high surrogate with no low one after it, which has no valid UTF-8 form.
        const char16_t lone[] = {u'a', char16_t(0xD83D), u'b'};
        char out[16] = {};
        QCOMPARE(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, nullptr, 0, nullptr,
                                     nullptr),
                 0);
        QCOMPARE(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
        // Without the flag the surrogate is replaced.
        QCOMPARE(WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, sizeof(out), nullptr, nullptr), 5);
        // One byte for a, three for the replacement character U+FFFD and one for b make five. The
        // literal is split because b is a hex digit and would be read as part of the escape before
        // it.
        QCOMPARE(QByteArray(out, 5), QByteArray("a\xef\xbf\xbd"
                                                "b"));
        // Too small a buffer.
        const char16_t pair[] = {char16_t(0xD83D), char16_t(0xDE00)};
        // The pair is one character of four UTF-8 bytes, so a buffer of three fails and one of
        // four just fits.
        QCOMPARE(
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, pair, 2, out, 3, nullptr, nullptr),
            0);
        QCOMPARE(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        QCOMPARE(
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, pair, 2, out, 4, nullptr, nullptr),
            4);
    }

    // The class icon is read and put on a window just after the window is first shown, so that
    // its first frame does not wait for it; every window of the class gets it.
    void classIconArrivesWithTheFirstShow() {
        QVERIFY(!LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(4242)));
        const HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
        QVERIFY(icon);
        // Loading the same resource again gives the same handle.
        QCOMPARE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101)), icon);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = u"LayerIconWindow";
        wc.hIcon = icon;
        QVERIFY(RegisterClassExW(&wc));
        for (int i = 0; i < 2; ++i) {
            HWND window = CreateWindowExW(0, wc.lpszClassName, u"Icon", WS_OVERLAPPEDWINDOW, 0, 0,
                                          200, 100, nullptr, nullptr, nullptr, nullptr);
            QVERIFY(window);
            QWidget* w = reinterpret_cast<QWidget*>(window);
            QVERIFY(w->windowIcon().isNull());
            ShowWindow(window, SW_SHOWNORMAL);
            // ShowWindow returns before the icon is set; the wait below runs the event loop that
            // brings it.
            QVERIFY(w->windowIcon().isNull());
            QTRY_VERIFY(!w->windowIcon().isNull());
            QCOMPARE(w->windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
            DestroyWindow(window);
        }
        // Windows refuses to unregister a class that still has windows, so each was destroyed
        // first.
        QVERIFY(UnregisterClassW(wc.lpszClassName, nullptr));
    }

    void registryKeepsTypesAndSizes() {
        const std::u16string key = u"Software\\Corvane\\Test";
        win32::setRegistryDword(HKEY_CURRENT_USER, key, u"Number", 7);
        win32::setRegistryString(HKEY_CURRENT_USER, key, u"Text", u"seven");
        DWORD value = 0, size = sizeof(value), type = 0;
        // Names are not case-sensitive.
        QCOMPARE(RegGetValueW(HKEY_CURRENT_USER, u"software\\CORVANE\\test", u"number",
                              RRF_RT_REG_DWORD, &type, &value, &size),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(value, DWORD(7));
        QCOMPARE(type, DWORD(REG_DWORD));
        // The value exists, but the flag admits only a DWORD and the stored type is a string.
        QCOMPARE(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), u"Text", RRF_RT_REG_DWORD, nullptr,
                              &value, &size),
                 LSTATUS(ERROR_UNSUPPORTED_TYPE));
        QCOMPARE(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"Number", RRF_RT_REG_DWORD, nullptr,
                              &value, &size),
                 LSTATUS(ERROR_FILE_NOT_FOUND));
        char16_t small[2];
        DWORD smallSize = sizeof(small);
        QCOMPARE(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), u"Text", RRF_RT_REG_SZ, nullptr,
                              small, &smallSize),
                 LSTATUS(ERROR_MORE_DATA));
        // The size comes back as the bytes needed: five letters and the terminator, two bytes
        // each, make 12, against the 4 offered.
        QCOMPARE(smallSize, DWORD(12));
        win32::resetRegistry();
    }
};

// Widgets need the QApplication that this macro creates.
QTEST_MAIN(TestWin32)
#include "test_win32.moc"
