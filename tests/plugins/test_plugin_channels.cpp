// The plug-ins without outside services (and the argument checks of all nine), each through
// its channel with the app's own wrappers, on a real engine.
#include "core/channels.h"
#include "plugin_host.h"
#include "support/async.h"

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
#include <QBluetoothLocalDevice>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using corvane::Json;
using plugintest::PluginHost;

namespace {

// How long a test waits for a dialog the plug-in shows.
constexpr int kWindowWaitMs = 10000;

// Pairs every plug-in's name with its registrar function for PluginHost. This list is the one
// source for the engine built in initTestCase, so a plug-in has to stand here before a test can
// reach its channel.
std::vector<plugintest::Plugin> allPlugins() {
    return {
        {CORVANE_FILE_SELECTOR_PLUGIN_NAME, CorvaneFileSelectorPluginRegisterWithRegistrar},
        {CORVANE_SECURE_STORE_PLUGIN_NAME, CorvaneSecureStorePluginRegisterWithRegistrar},
        {CORVANE_USER_VERIFICATION_PLUGIN_NAME, CorvaneUserVerificationPluginRegisterWithRegistrar},
        {CORVANE_PERMISSIONS_PLUGIN_NAME, CorvanePermissionsPluginRegisterWithRegistrar},
        {CORVANE_BLUETOOTH_PRINTER_PLUGIN_NAME, CorvaneBluetoothPrinterPluginRegisterWithRegistrar},
        {CORVANE_PRINTING_PLUGIN_NAME, CorvanePrintingPluginRegisterWithRegistrar},
        {CORVANE_SHARE_SHEET_PLUGIN_NAME, CorvaneShareSheetPluginRegisterWithRegistrar},
        {CORVANE_URL_LAUNCHER_PLUGIN_NAME, CorvaneUrlLauncherPluginRegisterWithRegistrar},
        {CORVANE_WEB_VIEW_PLUGIN_NAME, CorvaneWebViewPluginRegisterWithRegistrar},
    };
}

// Whether a library whose file name holds name is mapped into this process.
bool mapped(const char* name) {
    // Linux lists each mapped file with its path in this text, and the check is a plain substring
    // search over all of it, so a part of the library's file name is enough. A list that cannot be
    // opened counts as not mapped.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// The error code a call is answered with, or "" when it succeeded.
std::string errorOf(corvane::Messenger* m, const QByteArray& channel, const char* method,
                    Json args) {
    try {
        // run drives the call to its end before returning, so the channel and method pointers need
        // to live just as long as this function. A ChannelError comes out of run as an exception;
        // other exceptions pass through to the test.
        support::run(channels::call(m, channel.constData(), method, std::move(args)));
        return {};
    } catch (const channels::ChannelError& e) {
        return e.code();
    }
}

// The same for a call already started through one of the app's wrappers. The wrapper's result is
// dropped, since the callers want just the error code.
template <typename T>
std::string errorOf(QCoro::Task<T> task) {
    try {
        support::run(std::move(task));
        return {};
    } catch (const channels::ChannelError& e) {
        return e.code();
    }
}

// Type, object name and visibility must all match, so a dialog that was closed but not yet deleted
// is not found. Null means there is no such window at this moment; nothing is waited for.
template <typename W>
W* shownWindow(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(w); found && w->objectName() == name && w->isVisible())
            return found;
    return nullptr;
}

template <typename W>
W* waitForWindow(const QString& name) {
    W* found = nullptr;
    // qWaitFor handles events between its tries, which lets the plug-in receive the call and show
    // its dialog. The predicate stores the window it finds in found, so the search is not repeated
    // afterwards. After the time limit the answer is null, which callers check before touching the
    // dialog.
    if (!QTest::qWaitFor([&] { return (found = shownWindow<W>(name)) != nullptr; }, kWindowWaitMs))
        return nullptr;
    return found;
}

// What the cashier does in the dialog: types the file's path and presses Open (or Save).
void typeFileName(QFileDialog* dialog, const QString& path) {
    // This is the object name Qt gives the name field in its own widget dialog; a native desktop
    // dialog has no such child, and the check below would then fail.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(path);
    // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so QFileDialog's own handling of the typed name still runs.
    static_cast<QDialog*>(dialog)->accept();
}

// Receives the links the desktop would open, for the schemes a test claims.
class LinkRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds this by the name "open" through the meta-object, so it has to stay a
    // slot that takes a QUrl, and the class needs Q_OBJECT.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

// One engine serves all tests here, and Qt Test runs the slots in the order they are declared.
// That order carries meaning: initTestCase looks for the lazy libraries before any call is made,
// and later tests see the libraries, clipboard and windows that earlier ones left behind.
class TestPluginChannels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        m_host = std::make_unique<PluginHost>(allPlugins());
        // The messenger is null when the engine did not start. A failure in initTestCase keeps Qt
        // Test from running the test functions, so they can use the messenger without checking it
        // again.
        QVERIFY(m_host->messenger());
        // Every channel is registered; the libraries behind the heavy ones wait for a call.
        for (const char* lazy : {"corvane_bluetooth_printer_methods", "corvane_printing_methods",
                                 "corvane_secure_store_methods", "corvane_web_view_engine"})
            QVERIFY2(!mapped(lazy), lazy);
    }
    // Ends the engine while the QApplication still exists.
    void cleanupTestCase() { m_host.reset(); }

    void badArgumentsAreAnsweredWithAnError_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("code");
        // Adds one row in column order. A row that names no code expects "bad_args", so the rows
        // that spell one out are those where the arguments pass the first checks or the method is
        // not offered.
        auto row = [](const char* name, const char* channel, const char* method, const char* args,
                      const char* code = "bad_args") {
            QTest::newRow(name) << QString::fromLatin1(channel) << QString::fromLatin1(method)
                                << QString::fromUtf8(args) << QString::fromLatin1(code);
        };
        using namespace channels;
        // This parses to a JSON null, a different case from the empty object two rows below, which
        // is an object without the key.
        row("store: no arguments at all", kSecureStore, "read", "null");
        row("store: arguments not an object", kSecureStore, "read", "['key']");
        row("store: key missing", kSecureStore, "read", "{}");
        row("store: key not a text", kSecureStore, "read", "{'key': 5}");
        // The type is right here and the value is refused: an empty text is no key.
        row("store: empty key", kSecureStore, "delete", "{'key': ''}");
        row("store: value missing", kSecureStore, "write", "{'key': 'k'}");
        row("store: value not a text", kSecureStore, "write", "{'key': 'k', 'value': {'a': 1}}");
        row("verification: reason missing", kUserVerification, "authenticate", "{}");
        row("verification: reason not a text", kUserVerification, "authenticate",
            "{'reason': true}");
        // The arguments are well formed, yet the answer is "unimplemented";
        // permissionsAnswerUnimplemented expects the same for another method.
        row("permissions: anything", kPermissions, "request", "{'permission': 'camera'}",
            "unimplemented");
        row("bluetooth: address missing", kBluetoothPrinter, "connect", "{}");
        // On a machine without an adapter a well-formed address is answered "no_adapter" (see
        // bluetoothWithoutAdapterAnswersNone), so "bad_args" here shows that the address is
        // checked before the adapter.
        row("bluetooth: not an address", kBluetoothPrinter, "connect", "{'address': 'printer'}");
        // The part before the exclamation marks is well-formed base64, so a decoder that skips
        // foreign characters would let this through; the row demands a strict one.
        row("bluetooth: bytes not base64", kBluetoothPrinter, "write", "{'bytes': 'G0A=!!'}");
        row("bluetooth: bytes not a text", kBluetoothPrinter, "write", "{'bytes': [27, 64]}");
        // Raw PDF text instead of its base64 form; the percent sign is outside the base64
        // alphabet.
        row("printing: pdf not base64", kPrinting, "rasterPdf", "{'pdf': '%PDF-1.4', 'dpi': 200}");
        // Valid base64 whose content is no PDF: decoding succeeds and the document itself is
        // refused, hence the separate code.
        row("printing: not a pdf", kPrinting, "rasterPdf", "{'pdf': 'aGVsbG8=', 'dpi': 200}",
            "bad_pdf");
        row("printing: dpi a text", kPrinting, "rasterPdf", "{'pdf': 'aGVsbG8=', 'dpi': '200'}");
        // The dpi rows send the same bytes as "not a pdf" but expect "bad_args", so the resolution
        // has to be checked before the document is opened.
        row("printing: dpi zero", kPrinting, "rasterPdf", "{'pdf': 'aGVsbG8=', 'dpi': 0}");
        row("printing: dpi absurd", kPrinting, "rasterPdf", "{'pdf': 'aGVsbG8=', 'dpi': 1e9}");
        row("printing: pages not a list", kPrinting, "rasterPdf",
            "{'pdf': 'aGVsbG8=', 'dpi': 200, 'pages': 1}");
        row("share: text missing", kShare, "shareText", "{}");
        row("share: text null", kShare, "shareText", "{'text': null}");
        // The path is a folder, which would be "not_found" by itself. Expecting "bad_args" pins
        // the order: arguments first, then the file.
        row("share: mime type missing", kShare, "shareFile", "{'path': '/tmp', 'text': ''}");
        row("share: no such file", kShare, "shareFile",
            "{'path': '/nonexistent/receipt.pdf', 'mimeType': 'application/pdf', 'text': 'x'}",
            "not_found");
        // The path exists but is not a file, and is answered like a missing one.
        row("share: a folder", kShare, "shareFile",
            "{'path': '/tmp', 'mimeType': 'text/plain', 'text': ''}", "not_found");
        row("launcher: url missing", kUrlLauncher, "launch", "{}");
        row("launcher: url not a text", kUrlLauncher, "launch", "{'url': 42}");
        row("files: title missing", kFileSelector, "openFile", "{'acceptedTypes': []}");
        row("files: types not a list", kFileSelector, "openFile",
            "{'title': 'Photo', 'acceptedTypes': 'png'}");
        row("files: type not an object", kFileSelector, "openFile",
            "{'title': 'Photo', 'acceptedTypes': ['png']}");
        row("files: extensions not a list", kFileSelector, "openFile",
            "{'title': 'Photo', 'acceptedTypes': [{'label': 'Images', 'extensions': 'png'}]}");
        // The extension would close the filter's bracket and open another: in the form "Images
        // (*.png)", the text "png) (*" gives "Images (*.png) (*)", which shows every file.
        row("files: extension breaks the filter", kFileSelector, "openFile",
            "{'title': 'Photo', 'acceptedTypes': [{'label': 'Images', 'extensions': ['png) "
            "(*']}]}");
        row("web: folder missing", kWebView, "createEnvironment", "{}");
        row("web: folder relative", kWebView, "createEnvironment", "{'dataFolder': 'webview'}");
        row("web: view id a text", kWebView, "loadUrl",
            "{'viewId': '1', 'url': 'https://127.0.0.1/'}");
        // A JSON number, but not a whole one; it must be refused, not cut down to view 1.
        row("web: view id a fraction", kWebView, "goBack", "{'viewId': 1.5}");
        row("web: view id missing", kWebView, "close", "{}");
        // 99 is a well-formed id and no test here creates a view, so the check of the argument
        // passes and the lookup fails.
        row("web: no such view", kWebView, "reload", "{'viewId': 99}", "unknown_view");
        row("web: load into no view", kWebView, "loadUrl",
            "{'viewId': 99, 'url': 'https://127.0.0.1/'}", "unknown_view");
    }
    void badArgumentsAreAnsweredWithAnError() {
        QFETCH(QString, channel);
        QFETCH(QString, method);
        QFETCH(QString, args);
        QFETCH(QString, code);
        // Rows write JSON with single quotes to stay readable.
        const Json parsed =
            Json::parse(QString(args).replace(QLatin1Char('\''), QLatin1Char('"')).toStdString());
        // Both byte arrays are named locals because errorOf passes their raw pointers on; they
        // have to outlive the call.
        const QByteArray name = channel.toLatin1();
        const QByteArray m = method.toLatin1();
        QCOMPARE(QString::fromStdString(errorOf(m_host->messenger(), name, m.constData(), parsed)),
                 code);
        // A refused call must not have put up a window. shownWindow looks at once and does not
        // wait, so this covers what is visible when the answer has arrived.
        QVERIFY(!shownWindow<QWidget>(QStringLiteral("corvaneShareSheet")));
        QVERIFY(!shownWindow<QWidget>(QStringLiteral("corvaneFileSelector")));
    }

    void userVerificationIsNotOfferedOnThisDesktop() {
        channels::UserVerification verification(m_host->messenger());
        // Both calls answer false as an ordinary result. An error answer would leave run as an
        // exception and fail the test.
        QCOMPARE(support::run(verification.isAvailable()), false);
        QCOMPARE(support::run(verification.authenticate(QStringLiteral("Sign in to Corvane"))),
                 false);
    }

    void secureStoreWithoutACredentialStoreAnswersAnError() {
        // This test runs outside any desktop session: there is no Secret Service to reach.
        if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("A desktop session is running.");
        // Goes through the app's wrapper, whereas the next test calls the channel directly with
        // the raw method names.
        channels::SecureStore store(m_host->messenger());
        QCOMPARE(errorOf(store.write(QStringLiteral("bearer_token"), QStringLiteral("secret"))),
                 std::string("store_failed"));
        QCOMPARE(errorOf(store.read(QStringLiteral("bearer_token"))), std::string("store_failed"));
    }

    // One row for each store method, with the smallest arguments that pass the checks; otherwise
    // "bad_args" would come back before the session bus mattered.
    void secureStoreWithoutASessionBusStartsNoBus_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("args");
        QTest::newRow("read") << QStringLiteral("read") << QStringLiteral(R"({"key":"k"})");
        QTest::newRow("write") << QStringLiteral("write")
                               << QStringLiteral(R"({"key":"k","value":"v"})");
        QTest::newRow("delete") << QStringLiteral("delete") << QStringLiteral(R"({"key":"k"})");
    }

    // Without a session bus the D-Bus libraries would start one with dbus-launch at every
    // call; a dbus-launch first on the path tells whether anything tried.
    void secureStoreWithoutASessionBusStartsNoBus() {
        if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("A desktop session is running.");
        QFETCH(QString, method);
        QFETCH(QString, args);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString marker = bin.filePath(QStringLiteral("started"));
        QFile launcher(bin.filePath(QStringLiteral("dbus-launch")));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        launcher.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\nexit 1\n");
        // Closing writes the script out, and Linux refuses to execute a file that is still open
        // for writing.
        launcher.close();
        launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ExeOwner);
        // The D-Bus libraries start a bus only for an X display; this one is never opened.
        const QByteArray path = qgetenv("PATH");
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing; the restoring loop below relies on that difference.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray display = qgetenv("DISPLAY");
        // The folder goes first so that its dbus-launch is found before an installed one; the old
        // path stays behind it because the script itself needs touch.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);
        // D-Bus libraries may also look for a socket named "bus" in the runtime folder. Pointing
        // it at the temporary folder, which has none, keeps a bus of this machine from being found
        // that way.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(bin.path()));
        qputenv("DISPLAY", ":9999");
        const std::string name = method.toStdString();
        // The code is kept and compared further down. QCOMPARE returns from the test on failure,
        // which would leave the changed environment to the tests that follow.
        const std::string code = errorOf(m_host->messenger(), channels::kSecureStore, name.c_str(),
                                         Json::parse(args.toStdString()));
        qputenv("PATH", path);
        for (const auto& [name, value] :
             {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"DISPLAY", display}}) {
            // A variable that was unset must be unset again: putting back an empty value would
            // leave it present, which programs can treat differently.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        QCOMPARE(code, std::string("store_failed"));
        QVERIFY2(!QFile::exists(marker), "a session bus was started");
        // The answer has to come before the heavy library is loaded. The process is shared, so
        // this also covers the secure store calls of the earlier tests.
        QVERIFY(!mapped("corvane_secure_store_methods"));
    }

    void permissionsAnswerUnimplemented() {
        QCOMPARE(errorOf(m_host->messenger(), channels::kPermissions, "check", Json::object()),
                 std::string("unimplemented"));
    }

    void bluetoothWithoutAdapterAnswersNone() {
        if (!QBluetoothLocalDevice::allDevices().isEmpty())
            QSKIP("This machine has a Bluetooth adapter.");
        channels::BluetoothPrinter printer(m_host->messenger());
        QVERIFY(support::run(printer.pairedDevices()).isEmpty());
        // Asking for the state succeeds without an adapter and reports not connected with no
        // address, while connecting and writing below are errors.
        const channels::BluetoothState state = support::run(printer.connectionState());
        QCOMPARE(state.connected, false);
        QCOMPARE(state.address, std::optional<QString>());
        QCOMPARE(errorOf(printer.connectTo(QStringLiteral("00:11:22:33:44:55"))),
                 std::string("no_adapter"));
        // The length is given explicitly: one escape byte, the @ and the seven letters of
        // "receipt" make 9.
        QCOMPARE(errorOf(printer.write(QByteArray("\x1b@receipt", 9))), std::string("no_adapter"));
        // The counterpart of the check in initTestCase: after these calls the library has been
        // loaded.
        QVERIFY(mapped("corvane_bluetooth_printer_methods"));
    }

    // Each row gives a link and whether it may reach the desktop. The last two have no scheme at
    // all, so there is nothing to match against the permitted ones.
    void urlLauncherOpensOnlyWebChatAndPhoneLinks_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("web page") << QStringLiteral("https://127.0.0.1/admin/dashboard?code=x")
                                  << true;
        QTest::newRow("chat link")
            << QStringLiteral("https://wa.me/233241234567?text=Receipt%20from%20Shop") << true;
        QTest::newRow("phone") << QStringLiteral("tel:+233 24 123 4567") << true;
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("other program") << QStringLiteral("ms-settings:display") << false;
        QTest::newRow("no scheme") << QStringLiteral("wa.me/233241234567") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void urlLauncherOpensOnlyWebChatAndPhoneLinks() {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        // The desktop's handlers are stood in for every scheme involved, so only the
        // plug-in's own choice decides what reaches the desktop.
        LinkRecorder recorder;
        const QStringList schemes = {QStringLiteral("https"), QStringLiteral("tel"),
                                     QStringLiteral("file"), QStringLiteral("javascript"),
                                     QStringLiteral("ms-settings")};
        // Handlers are set for refused schemes too. If the plug-in let "file:" through, the
        // recorder would catch it and the size check would fail, and no real program would be
        // started.
        for (const QString& s : schemes)
            QDesktopServices::setUrlHandler(s, &recorder, "open");
        channels::UrlLauncher launcher(m_host->messenger());
        const bool answer = support::run(launcher.launch(url));
        // Handlers hold for the whole process. They are removed before the comparisons, which may
        // return early, because the next test expects that nothing opens a "tel:" link.
        for (const QString& s : schemes)
            QDesktopServices::unsetUrlHandler(s);
        QCOMPARE(answer, opened);
        // Checks the effect as well as the answer: exactly one link for a permitted row, so a
        // double opening fails, and none for a refused one.
        QCOMPARE(recorder.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(recorder.opened.first(), QUrl(url));
    }

    void urlLauncherAnswersFalseWhenTheDesktopCannotOpen() {
        // Nothing on this offscreen desktop handles links.
        channels::UrlLauncher launcher(m_host->messenger());
        // The scheme is one the plug-in accepts, as the "phone" row shows, so false comes from the
        // desktop here. It is an answer, not an error.
        QCOMPARE(support::run(launcher.launch(QStringLiteral("tel:0241234567"))), false);
    }

    void fileSelectorAnswersTheChosenFile() {
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
        QFile f(photo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
        f.close();
        channels::FileSelector selector(m_host->messenger());
        const QList<channels::FileType> types = {
            {QStringLiteral("Images"), {QStringLiteral("jpg"), QStringLiteral("png")}}};
        // The task is kept and not run yet: it finishes when the dialog closes, and running it
        // here would wait for a dialog nobody answers. The test acts as the user first and
        // collects the answer last.
        auto task = selector.openFile(QStringLiteral("Choose a product photo"), types);
        auto* dialog = waitForWindow<QFileDialog>(QStringLiteral("corvaneFileSelector"));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose a product photo"));
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Images (*.jpg *.png)")});
        // Only one dialog at a time.
        QCOMPARE(errorOf(selector.openFile(QStringLiteral("Again"), types)),
                 std::string("already_active"));
        typeFileName(dialog, photo);
        QCOMPARE(support::run(std::move(task)), std::optional<QString>(photo));
    }

    void fileSelectorAnswersNothingWhenCancelled() {
        channels::FileSelector selector(m_host->messenger());
        // An empty list of types is allowed, unlike a value that is not a list.
        auto task = selector.openFile(QStringLiteral("Choose a product photo"), {});
        auto* dialog = waitForWindow<QFileDialog>(QStringLiteral("corvaneFileSelector"));
        QVERIFY(dialog);
        dialog->reject();
        // Cancelling is an ordinary outcome: an empty optional, not an error code.
        QCOMPARE(support::run(std::move(task)), std::optional<QString>());
    }

    void shareSheetCopiesATextAndAnswersWhenClosed() {
        channels::ShareSheet sheet(m_host->messenger());
        // The line break and the currency sign outside Latin-1 check that the text comes through
        // the channel and onto the clipboard unchanged.
        const QString text = QStringLiteral("*Shop*\nTotal: GHS 12.50 ₵");
        auto task = sheet.shareText(text);
        auto* dialog = waitForWindow<QDialog>(QStringLiteral("corvaneShareSheet"));
        QVERIFY(dialog);
        QVERIFY(!dialog->findChild<QPushButton*>(QStringLiteral("open")));  // nothing to open
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("copy")), Qt::LeftButton);
        // The task finishes because copying also closes the sheet; the last check confirms that it
        // is gone.
        support::run(std::move(task));
        QCOMPARE(QApplication::clipboard()->text(), text);
        QVERIFY(!shownWindow<QDialog>(QStringLiteral("corvaneShareSheet")));
    }

    void shareSheetSavesACopyOfAFile() {
        QTemporaryDir dir;
        const QString receipt = dir.filePath(QStringLiteral("receipt.pdf"));
        QFile f(receipt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 receipt bytes");
        f.close();
        const QString copy = dir.filePath(QStringLiteral("kept.pdf"));
        channels::ShareSheet sheet(m_host->messenger());
        auto task = sheet.shareFile(receipt, QStringLiteral("application/pdf"),
                                    QStringLiteral("Receipt from Shop"));
        auto* dialog = waitForWindow<QDialog>(QStringLiteral("corvaneShareSheet"));
        QVERIFY(dialog);
        // The sheet shows the file's name without its folder.
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("file"))->text(),
                 QStringLiteral("receipt.pdf"));
        // Saving opens a second dialog under its own object name, so the wait below cannot mistake
        // the sheet for it.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("save")), Qt::LeftButton);
        auto* save = waitForWindow<QFileDialog>(QStringLiteral("corvaneShareSave"));
        QVERIFY(save);
        // kept.pdf does not exist yet, so the dialog has no reason to ask about overwriting, a
        // question nobody here would answer.
        typeFileName(save, copy);
        // The copy is read after the share has been answered, so the answer has to mean that the
        // file is completely written.
        support::run(std::move(task));
        QFile kept(copy);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("%PDF-1.4 receipt bytes"));
    }

    void shareSheetCopiesAFileAndItsText() {
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("receipt.jpg"));
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
        f.close();
        channels::ShareSheet sheet(m_host->messenger());
        auto task = sheet.shareFile(image, QStringLiteral("image/jpeg"),
                                    QStringLiteral("Receipt from Shop"));
        auto* dialog = waitForWindow<QDialog>(QStringLiteral("corvaneShareSheet"));
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("copy")), Qt::LeftButton);
        support::run(std::move(task));
        const QMimeData* data = QApplication::clipboard()->mimeData();
        QVERIFY(data);
        // The clipboard carries both forms at once: the file as a URL for programs that paste
        // files, and the message for those that paste text.
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(image)});
        QCOMPARE(data->text(), QStringLiteral("Receipt from Shop"));
    }

    void shareSheetOpensAFileWithTheDesktopsProgram() {
        QTemporaryDir dir;
        const QString receipt = dir.filePath(QStringLiteral("receipt.pdf"));
        QFile f(receipt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4");
        f.close();
        channels::ShareSheet sheet(m_host->messenger());
        // An empty text is accepted for a file; it has to be present but may say nothing.
        auto task = sheet.shareFile(receipt, QStringLiteral("application/pdf"), QString());
        auto* dialog = waitForWindow<QDialog>(QStringLiteral("corvaneShareSheet"));
        QVERIFY(dialog);
        auto* open = dialog->findChild<QPushButton*>(QStringLiteral("open"));
        // Nothing on this desktop opens files: the sheet says so and stays.
        QTest::mouseClick(open, Qt::LeftButton);
        auto* status = dialog->findChild<QLabel*>(QStringLiteral("status"));
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("No program on this computer opens this file."));
        // A failed opening leaves the share unanswered, so the same sheet and button can be used
        // again below.
        QVERIFY(dialog->isVisible());
        LinkRecorder desktop;
        // From here on the desktop can open files. The recorder did not exist at the first click,
        // so the single URL expected at the end belongs to the second.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        QTest::mouseClick(open, Qt::LeftButton);
        // The handler is removed right after the click, so the plug-in has to pass the file on
        // during the click itself and not later.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        support::run(std::move(task));
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(receipt)});
    }

    void aNewShareReplacesTheOpenSheet() {
        channels::ShareSheet sheet(m_host->messenger());
        auto first = sheet.shareText(QStringLiteral("first"));
        QVERIFY(waitForWindow<QDialog>(QStringLiteral("corvaneShareSheet")));
        // Shares replace each other, whereas the file selector refuses a second call with
        // "already_active". The first caller must still get its answer, or its task would never
        // finish.
        auto second = sheet.shareText(QStringLiteral("second"));
        support::run(std::move(first));  // answered when the newer sheet took its place
        // The first task is done by now, so the visible sheet is the second one. The earlier
        // window was never kept in a variable, as it may be gone.
        auto* dialog = waitForWindow<QDialog>(QStringLiteral("corvaneShareSheet"));
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("close")), Qt::LeftButton);
        // Closing without choosing an action also answers the share, and without an error.
        support::run(std::move(second));
        QVERIFY(!shownWindow<QDialog>(QStringLiteral("corvaneShareSheet")));
    }

private:
    // Null until initTestCase builds it; cleanupTestCase releases it.
    std::unique_ptr<PluginHost> m_host;
};

// Creates the QApplication that the dialogs and the clipboard need before the test object. The moc
// include that follows is required because the Q_OBJECT classes are defined in a .cpp.
QTEST_MAIN(TestPluginChannels)
#include "test_plugin_channels.moc"
