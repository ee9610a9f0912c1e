// The host program's own code (entry point, main window, plug-in registration) over the
// Win32 layer, with a stand-in engine.
#include "engine_window.h"
#include "plugin_registrant.h"
#include "standin_engine.h"
#include "utils.h"
#include "win32/win32_store.h"

#include <corvane/plugins/bluetooth_printer.h>
#include <corvane/plugins/file_selector.h>
#include <corvane/plugins/permissions.h>
#include <corvane/plugins/printing.h>
#include <corvane/plugins/secure_store.h>
#include <corvane/plugins/share_sheet.h>
#include <corvane/plugins/url_launcher.h>
#include <corvane/plugins/user_verification.h>
#include <corvane/plugins/web_view.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const std::u16string kPersonalize =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr DWORD kDarkModeAttribute = 20;
// Holds the path of the console file. When it is set, main runs consoleChild instead of the tests.
const char kConsoleChildVariable[] = "CORVANE_TEST_CONSOLE_CHILD";

corvane::EngineProject project() {
    return corvane::EngineProject(u"data");
}

// The dark-mode attribute last set on a window, if any.
std::optional<BOOL> darkMode(HWND window) {
    auto bytes = win32::windowAttribute(window, kDarkModeAttribute);
    if (!bytes)
        return std::nullopt;
    BOOL value = 0;
    // An attribute of the wrong size gives -1, which equals neither TRUE nor FALSE, so the
    // comparison in the test fails.
    if (bytes->size() != sizeof(value))
        return BOOL(-1);
    std::memcpy(&value, bytes->data(), sizeof(value));
    return value;
}

// Changes the registry only. A window already open is not told, so a test must send the message
// itself.
void setTheme(std::optional<DWORD> light) {
    if (light)
        win32::setRegistryDword(HKEY_CURRENT_USER, kPersonalize, u"AppsUseLightTheme", *light);
    else
        win32::removeRegistryValue(HKEY_CURRENT_USER, kPersonalize, u"AppsUseLightTheme");
}

// In the layer a window handle is its widget.
QWidget* widget(HWND window) {
    return reinterpret_cast<QWidget*>(window);
}

// The right and bottom of a RECT lie just outside it, so plain differences give the size: 10 to
// 1290 is a width of 1280.
QRect windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

QByteArrayList utf8List(const std::vector<std::string>& list) {
    QByteArrayList out;
    for (const auto& s : list)
        out << QByteArray::fromStdString(s);
    return out;
}

// Looks at the first waiting message only and removes it whatever it is. An empty result therefore
// means an empty queue or another message in front.
std::optional<MSG> takeQuit() {
    MSG msg{};
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) || msg.message != WM_QUIT)
        return std::nullopt;
    return msg;
}

}  // namespace

class TestHost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        standin::reset();
        win32::resetRegistry();
        setTheme(std::nullopt);
        // A quit message left by an earlier window would otherwise be found by takeQuit or end the
        // next message loop at once.
        win32::clearMessageQueue();
        win32::resetDefaultProcCounts();
        win32::setParentConsole(false);
        win32::setDebuggerPresent(false);
        win32::setCommandLine(u"zel_till.exe");
    }

    // Deletions asked for with deleteLater wait for an event loop, which many of these tests never
    // enter, so they are carried out here before the next test.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Position and size are both scaled by dpi / 96 and cut to whole pixels. At 120 the factor is
    // 1.25: 10 becomes 12.5 and then 12, 1280 becomes 1600 and 720 becomes 900.
    void windowScaledToMonitorDpi_data() {
        QTest::addColumn<unsigned int>("dpi");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("96") << 96u << QRect(10, 10, 1280, 720);
        QTest::newRow("120, 12.5 cut to 12") << 120u << QRect(12, 12, 1600, 900);
        QTest::newRow("144") << 144u << QRect(15, 15, 1920, 1080);
    }
    void windowScaledToMonitorDpi() {
        QFETCH(unsigned int, dpi);
        QFETCH(QRect, expected);
        // Set before Create, which already places the window in scaled pixels.
        standin::record().dpi = dpi;
        EngineWindow window(project());
        QVERIFY(window.Create(u"Corvane", {10, 10}, {1280, 720}));
        QCOMPARE(windowRect(window.GetHandle()), expected);
        QCOMPARE(widget(window.GetHandle())->windowTitle(), QStringLiteral("Corvane"));
        // The view starts at the client area's size in physical pixels.
        QCOMPARE(standin::record().controllerWidth, expected.width());
        QCOMPARE(standin::record().controllerHeight, expected.height());
    }

    // Only a stored 0 means dark. A missing value or one of the wrong type must leave the
    // attribute unset, which is a different outcome from setting it to 0.
    void titleBarFollowsAppTheme_data() {
        QTest::addColumn<int>("stored");  // -1: missing, -2: a text instead of a number
        QTest::addColumn<int>("dark");    // -1: attribute never set
        QTest::newRow("dark theme") << 0 << 1;
        QTest::newRow("light theme") << 1 << 0;
        QTest::newRow("other number counts as light") << 2 << 0;
        QTest::newRow("missing") << -1 << -1;
        QTest::newRow("wrong type") << -2 << -1;
    }
    void titleBarFollowsAppTheme() {
        QFETCH(int, stored);
        QFETCH(int, dark);
        // For -1 neither branch runs: init has already removed the value.
        if (stored == -2)
            win32::setRegistryString(HKEY_CURRENT_USER, kPersonalize, u"AppsUseLightTheme", u"0");
        else if (stored >= 0)
            setTheme(DWORD(stored));
        // The base window is enough here, as the title bar's theme does not depend on the engine.
        Win32Window window;
        QVERIFY(window.Create(u"Corvane", {10, 10}, {1280, 720}));
        const auto attribute = darkMode(window.GetHandle());
        if (dark < 0)
            QVERIFY(!attribute);
        else
            QCOMPARE(attribute, std::optional<BOOL>(dark));
    }

    // The theme is read at creation and again on the colour message, so each step changes the
    // registry first and then sends the message. The last step starts from dark, so that keeping
    // the look can be told from falling back to light.
    void titleBarFollowsThemeChange() {
        setTheme(1);
        Win32Window window;
        QVERIFY(window.Create(u"Corvane", {10, 10}, {1280, 720}));
        const HWND handle = window.GetHandle();
        QCOMPARE(darkMode(handle), std::optional<BOOL>(FALSE));

        setTheme(0);
        QCOMPARE(darkMode(handle), std::optional<BOOL>(FALSE));  // nothing without the message
        SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        QCOMPARE(darkMode(handle), std::optional<BOOL>(TRUE));

        // The value gone: the title bar keeps its look.
        setTheme(std::nullopt);
        SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        QCOMPARE(darkMode(handle), std::optional<BOOL>(TRUE));
    }

    // Showing the window is left to the frame callback that creation registers. Until drawFrame
    // runs it, the window exists with its view in place but stays invisible.
    void hiddenUntilFirstFrame() {
        EngineWindow window(project());
        QVERIFY(window.Create(u"Corvane", {10, 10}, {1280, 720}));
        const HWND handle = window.GetHandle();
        QVERIFY(!IsWindowVisible(handle));
        QCOMPARE(standin::record().forceRedraws, 1);
        // The view is the window's child, over the client area, with the focus.
        const HWND view = reinterpret_cast<HWND>(standin::record().view.data());
        QCOMPARE(GetParent(view), handle);
        // At 96 DPI nothing is scaled, and in this layer the client area is as large as the
        // window, so the view gets the full 1280 by 720.
        QCOMPARE(widget(view)->geometry(), QRect(0, 0, 1280, 720));
        QCOMPARE(widget(handle)->focusWidget(), widget(view));

        // True also proves that a callback was waiting.
        QVERIFY(standin::drawFrame());
        QVERIFY(IsWindowVisible(handle));
        QVERIFY(!widget(handle)->isMinimized());
        QVERIFY(!widget(handle)->isMaximized());
        QVERIFY(widget(view)->isVisible());
    }

    void neverDrawnStaysHidden() {
        EngineWindow window(project());
        QVERIFY(window.Create(u"Corvane", {10, 10}, {1280, 720}));
        // Lets pending events run, to show that none of them makes the window visible without a
        // frame.
        QCoreApplication::processEvents();
        QVERIFY(!IsWindowVisible(window.GetHandle()));
    }

    void childKeptOverClientArea() {
        EngineWindow window(project());
        QVERIFY(window.Create(u"Corvane", {10, 10}, {1280, 720}));
        QVERIFY(standin::drawFrame());
        const HWND handle = window.GetHandle();
        QWidget* view = standin::record().view;

        MoveWindow(handle, 40, 30, 900, 500, TRUE);
        // The view's geometry is relative to its parent, so it stays at 0, 0 although the window
        // moved to 40, 30. The comparison is retried because the resize may arrive through the
        // event loop.
        QTRY_COMPARE(view->geometry(), QRect(0, 0, 900, 500));

        // A change of monitor DPI applies the suggested rectangle, and the view follows.
        RECT suggested{50, 60, 50 + 1000, 60 + 640};
        // Both halves of the first parameter carry the new DPI, and the second points to the
        // rectangle, which must live until the call returns. The rectangle is already in the new
        // scale: 1000 by 640 is applied as it is, not multiplied by 1.25 again.
        SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(120, 120),
                     reinterpret_cast<LPARAM>(&suggested));
        QTRY_COMPARE(windowRect(handle), QRect(50, 60, 1000, 640));
        QTRY_COMPARE(view->geometry(), QRect(0, 0, 1000, 640));

        // Activation hands the focus back to the view.
        view->clearFocus();
        // Sent as a deactivation, yet the focus is still expected on the view, so the test holds
        // the handler to acting on the message whatever its state.
        SendMessageW(handle, WM_ACTIVATE, WA_INACTIVE, 0);
        QCOMPARE(widget(handle)->focusWidget(), view);
    }

    void fontChangeReloadsAndReachesBase() {
        EngineWindow window(project());
        QVERIFY(window.Create(u"Corvane", {10, 10}, {1280, 720}));
        // Creating the window may send messages of its own, so counting starts only here.
        win32::resetDefaultProcCounts();
        SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0);
        QCOMPARE(standin::record().fontReloads, 1);
        // The window reacts to the message without swallowing it: default handling must still see
        // it once.
        QCOMPARE(win32::defaultProcCount(WM_FONTCHANGE), 1);
    }

    // The counterpart of the font test above: a claimed message ends with the engine's answer, so
    // the window neither reloads fonts nor passes it to default handling.
    void engineSeesMessagesFirst() {
        standin::record().claimedMessages[WM_FONTCHANGE] = 42;
        EngineWindow window(project());
        QVERIFY(window.Create(u"Corvane", {10, 10}, {1280, 720}));
        win32::resetDefaultProcCounts();
        QCOMPARE(SendMessageW(window.GetHandle(), WM_FONTCHANGE, 0, 0), LRESULT(42));
        QCOMPARE(standin::record().fontReloads, 0);
        QCOMPARE(win32::defaultProcCount(WM_FONTCHANGE), 0);
    }

    void closingQuitsOnlyWhenAsked_data() {
        QTest::addColumn<bool>("quitOnClose");
        QTest::newRow("quit on close") << true;
        QTest::newRow("no quit") << false;
    }
    void closingQuitsOnlyWhenAsked() {
        QFETCH(bool, quitOnClose);
        EngineWindow window(project());
        QVERIFY(window.Create(u"Corvane", {10, 10}, {1280, 720}));
        window.SetQuitOnClose(quitOnClose);
        QVERIFY(standin::drawFrame());
        const HWND handle = window.GetHandle();

        // Closing destroys the window and its controller at once, while the EngineWindow object
        // lives on with a null handle. The checks below run before its destructor, so the count of
        // 1 comes from the close alone.
        widget(handle)->close();  // as the user closing it
        QVERIFY(!IsWindow(handle));
        QCOMPARE(window.GetHandle(), HWND(nullptr));
        QCOMPARE(standin::record().controllersDestroyed, 1);
        // Without quit on close the queue must hold no quit message, or closing this window would
        // end the whole program's loop.
        const auto quit = takeQuit();
        QCOMPARE(bool(quit), quitOnClose);
        if (quit)
            QCOMPARE(quit->wParam, WPARAM(0));
    }

    void pluginsRegisteredInOrder() {
        EngineWindow window(project());
        QVERIFY(window.Create(u"Corvane", {10, 10}, {1280, 720}));
        const std::vector<std::pair<std::string, std::string>> expected{
            {"CorvaneFileSelectorPluginRegisterWithRegistrar", CORVANE_FILE_SELECTOR_PLUGIN_NAME},
            {"CorvaneSecureStorePluginRegisterWithRegistrar", CORVANE_SECURE_STORE_PLUGIN_NAME},
            {"CorvaneUserVerificationPluginRegisterWithRegistrar",
             CORVANE_USER_VERIFICATION_PLUGIN_NAME},
            {"CorvanePermissionsPluginRegisterWithRegistrar", CORVANE_PERMISSIONS_PLUGIN_NAME},
            {"CorvaneBluetoothPrinterPluginRegisterWithRegistrar",
             CORVANE_BLUETOOTH_PRINTER_PLUGIN_NAME},
            {"CorvanePrintingPluginRegisterWithRegistrar", CORVANE_PRINTING_PLUGIN_NAME},
            {"CorvaneShareSheetPluginRegisterWithRegistrar", CORVANE_SHARE_SHEET_PLUGIN_NAME},
            {"CorvaneUrlLauncherPluginRegisterWithRegistrar", CORVANE_URL_LAUNCHER_PLUGIN_NAME},
            {"CorvaneWebViewPluginRegisterWithRegistrar", CORVANE_WEB_VIEW_PLUGIN_NAME},
        };
        QVERIFY(standin::record().registrations == expected);
    }

    void failedControllerFailsCreate_data() {
        QTest::addColumn<bool>("failEngine");
        QTest::newRow("no view controller") << false;
        QTest::newRow("no engine") << true;
    }
    void failedControllerFailsCreate() {
        QFETCH(bool, failEngine);
        standin::record().failEngine = failEngine;
        standin::record().failController = !failEngine;
        HWND handle = nullptr;
        {
            // The scope ends the window object's life, so that the check after it sees what the
            // destructor did.
            EngineWindow window(project());
            QVERIFY(!window.Create(u"Corvane", {10, 10}, {1280, 720}));
            handle = window.GetHandle();
            // A failed Create leaves the hidden native window behind; it is the destructor that
            // removes it.
            QVERIFY(handle);
            QVERIFY(!IsWindowVisible(handle));
            QVERIFY(standin::record().registrations.empty());
        }
        QVERIFY(!IsWindow(handle));
        // With no window object left, the class went too, and a new window registers it anew.
        standin::reset();
        // The reset also cleared the failure flags, without which this Create would fail too.
        EngineWindow again(project());
        QVERIFY(again.Create(u"Corvane", {10, 10}, {1280, 720}));
    }

    // The program's own name is never part of the result, so a command line with nothing else
    // gives an empty list.
    void commandLineArguments_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("program only")
            << QStringLiteral("\"C:\\Program Files\\Corvane\\zel_till.exe\"") << QByteArrayList{};
        QTest::newRow("two, in order")
            << QStringLiteral("zel_till.exe second first") << QByteArrayList{"second", "first"};
        QTest::newRow("quoted and escaped")
            << QStringLiteral(R"(zel_till.exe "two words" a\"b c:\dir\ "e\\")")
            << QByteArrayList{"two words", "a\"b", "c:\\dir\\", "e\\"};
        // The last character takes two UTF-16 units and must come out as one sequence of four
        // bytes, not as two converted halves.
        QTest::newRow("non-ASCII as UTF-8")
            << QStringLiteral("zel_till.exe caf\u00e9 GH\u20b5 ") + QString::fromUcs4(U"\U0001F600")
            << QByteArrayList{"caf\xc3\xa9", "GH\xe2\x82\xb5", "\xf0\x9f\x98\x80"};
        // The x beside the surrogate is lost with it, but the argument keeps its place, so b is
        // still the third.
        QTest::newRow("unpaired surrogate gives an empty text in its place")
            << QStringLiteral("zel_till.exe a x") + QChar(0xD800) + QStringLiteral(" b")
            << QByteArrayList{"a", "", "b"};
    }
    void commandLineArguments() {
        QFETCH(QString, commandLine);
        QFETCH(QByteArrayList, expected);
        win32::setCommandLine(commandLine.toStdU16String());
        QCOMPARE(utf8List(CommandLineArguments()), expected);
    }

    // Null, empty and unconvertible input all give an empty string, so a caller cannot tell them
    // apart by the result.
    void wideToUtf8() {
        QCOMPARE(WideToUtf8(nullptr), std::string());
        QCOMPARE(WideToUtf8(u""), std::string());
        const std::u16string lowSurrogate = u"ab" + std::u16string(1, char16_t(0xDC00));
        QCOMPARE(WideToUtf8(lowSurrogate.c_str()), std::string());
        // Longer than 32,767 wide characters: only the first 32,767 are converted.
        const std::u16string longText(40000, u'x');
        QCOMPARE(WideToUtf8(longText.c_str()), std::string(32767, 'x'));
        const std::u16string exact(32767, u'\u00e9');
        // The limit counts wide characters, not bytes: 32,767 letters of two bytes each give
        // 65,534 bytes with nothing cut.
        QCOMPARE(WideToUtf8(exact.c_str()).size(), size_t(32767 * 2));
    }

    void programArgumentsSurviveTheCommandLine() {
        // The Linux start keeps argv and rebuilds a command line that splits back the same.
        std::vector<std::string> args{"/opt/corvane/zel_till",
                                      "plain",
                                      "two words",
                                      "q\"uote",
                                      "trailing\\",
                                      "",
                                      "caf\xc3\xa9"};
        // These pointers lead into the strings of args, which must not change or go away while
        // argv is in use.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        win32::setProcessArguments(int(argv.size()), argv.data());
        // The first argument is the program and is left out of the expected list. The empty one
        // must survive as an argument of its own, which takes quotes in the rebuilt line.
        QCOMPARE(utf8List(CommandLineArguments()),
                 utf8List(std::vector<std::string>(args.begin() + 1, args.end())));
    }

    void entryEndsWithOneWhenWindowFails() {
        standin::record().failController = true;
        QCOMPARE(wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT),
                 1);
        // The entry point gives up before its message loop, so no quit may be left for a later
        // loop to find.
        QVERIFY(!takeQuit());
    }

    void entryRunsLoopAndEndsWithZero() {
        // wWinMain does not return until its loop ends, so the drawing and the closing are queued
        // before it is called.
        win32::setCommandLine(u"zel_till.exe --till \"Counter PC\"");
        // Once the loop runs: the engine draws, then the user closes the window.
        QTimer::singleShot(0, [] {
            QVERIFY(standin::drawFrame());
            QWidget* view = standin::record().view;
            QVERIFY(view && view->window()->isVisible());
            // The view is a child, so its top-level window is the one to close. That posts the
            // quit which ends the loop with code 0.
            view->window()->close();
        });
        QCOMPARE(wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT),
                 0);
        // The quotes are gone and Counter PC is still one argument; the program's name is not
        // passed to the engine.
        QCOMPARE(utf8List(standin::record().arguments), (QByteArrayList{"--till", "Counter PC"}));
        QCOMPARE(standin::record().assetsPath, std::u16string(u"data\\assets"));
        QCOMPARE(standin::record().icuDataPath, std::u16string(u"data\\icudtl.dat"));
        QCOMPARE(standin::record().libraryPath, std::u16string(u"data\\app.so"));
        QCOMPARE(standin::record().controllersDestroyed, 1);
    }

    void consoleUnderDebugger_data() {
        QTest::addColumn<bool>("debugger");
        QTest::newRow("debugger, no parent console: own console") << true;
        QTest::newRow("no debugger: no console") << false;
    }
    // Runs this test program again as a child, because giving a process a new console redirects
    // its standard streams, which would take the test's own output with it.
    void consoleUnderDebugger() {
        QFETCH(bool, debugger);
        QTemporaryDir dir;
        const QString console = dir.filePath(QStringLiteral("console"));
        // Created empty in advance: without a debugger nothing writes to it, and opening it below
        // must still work.
        QFile(console).open(QIODevice::WriteOnly);
        QProcess child;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kConsoleChildVariable), console);
        // The child looks only at whether this is empty. It is set in both rows, so a value
        // inherited from outside cannot decide the outcome.
        env.insert(QStringLiteral("CORVANE_TEST_DEBUGGER"),
                   debugger ? QStringLiteral("1") : QString());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QFile written(console);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        const QByteArray piped = child.readAllStandardOutput() + child.readAllStandardError();
        if (debugger) {
            QVERIFY2(text.contains("to stdout") && text.contains("to stderr"), text.constData());
            // The shared start of both lines, so neither of them may have reached the pipes.
            QVERIFY(!piped.contains("to std"));
        } else {
            QVERIFY(text.isEmpty());
            QVERIFY(piped.contains("to stdout") && piped.contains("to stderr"));
        }
    }
};

// In the child: start as the program does, with no window, then write to both streams.
static int consoleChild(const char* consolePath) {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // declared before it.
    int argc = 1;
    char name[] = "test_host";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // The console, debugger and command line settings come before wWinMain, which chooses its
    // console as it starts.
    win32::setConsoleDevice(consolePath);
    win32::setParentConsole(false);
    win32::setDebuggerPresent(!qEnvironmentVariableIsEmpty("CORVANE_TEST_DEBUGGER"));
    win32::setCommandLine(u"zel_till.exe");
    // Makes wWinMain return 1 after its console setup instead of entering a loop that nobody would
    // end.
    standin::record().failController = true;
    const int code =
        wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT);
    std::fputs("to stdout\n", stdout);
    std::fputs("to stderr\n", stderr);
    std::fflush(nullptr);
    // Here 1 is the expected result and counts as success; any other code ends the child with 2.
    return code == 1 ? 0 : 2;
}

int main(int argc, char** argv) {
    // Checked before the QApplication below exists, as consoleChild makes its own and a process
    // may hold only one.
    if (const char* console = std::getenv(kConsoleChildVariable))
        return consoleChild(console);
    QApplication app(argc, argv);
    TestHost test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_host.moc"
