#pragma once
// Typed, awaitable wrappers of the plug-in channels. Every call is a JSON method call on the
// engine's messenger; a plug-in's error answer is thrown as ChannelError.

#include <corvane/messenger.h>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <coroutine>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

class QWidget;

namespace channels {

using corvane::Json;
using corvane::Messenger;

// Channel names, shared with the plug-ins.
inline constexpr const char* kFileSelector = "corvane/file_selector";
inline constexpr const char* kSecureStore = "corvane/secure_store";
inline constexpr const char* kUserVerification = "corvane/user_verification";
inline constexpr const char* kPermissions = "corvane/permissions";
inline constexpr const char* kBluetoothPrinter = "corvane/bluetooth_printer";
inline constexpr const char* kPrinting = "corvane/printing";
inline constexpr const char* kShare = "corvane/share";
inline constexpr const char* kUrlLauncher = "corvane/url_launcher";
inline constexpr const char* kWebView = "corvane/web_view";
inline constexpr const char* kWebViewEvents = "corvane/web_view/events";
inline constexpr const char* kWebViewType = "corvane/web_view";

class ChannelError : public std::runtime_error {
public:
    ChannelError(std::string code, const std::string& message)
        : std::runtime_error(message), m_code(std::move(code)) {}
    const std::string& code() const { return m_code; }

private:
    std::string m_code;
};

// co_await MethodCallAwaiter{...} sends the call and resumes with the plug-in's answer.
class MethodCallAwaiter {
public:
    MethodCallAwaiter(Messenger* messenger, QString channel, std::string method, Json args)
        : m_messenger(messenger),
          m_channel(std::move(channel)),
          m_method(std::move(method)),
          m_args(std::move(args)) {}
    bool await_ready() const noexcept { return m_messenger == nullptr; }
    void await_suspend(std::coroutine_handle<> handle);
    corvane::MethodResponse await_resume();

private:
    QPointer<Messenger> m_messenger;
    QString m_channel;
    std::string m_method;
    Json m_args;
    corvane::MethodResponse m_response;
    bool m_noMessenger = false;
};

// Calls method on channel and answers its result; throws ChannelError on an error answer
// (code "no_messenger" when no messenger is set).
QCoro::Task<Json> call(Messenger* messenger, const char* channel, const char* method, Json args);

struct BluetoothDevice {
    QString name;
    QString address;
};

struct BluetoothState {
    bool connected = false;
    std::optional<QString> address;  // the connected printer's address
};

struct RasterPage {
    int width = 0;
    int height = 0;
    QByteArray png;
};

struct FileType {
    QString label;
    QStringList extensions;  // without dots: "png", "jpg"
};

// The protected store: texts under keys.
class SecureStore {
public:
    explicit SecureStore(Messenger* m = nullptr) : m_messenger(m) {}
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<void> write(QString key, QString value);
    QCoro::Task<void> remove(QString key);

private:
    Messenger* m_messenger;
};

// The operating system's user verification.
class UserVerification {
public:
    explicit UserVerification(Messenger* m = nullptr) : m_messenger(m) {}
    QCoro::Task<bool> isAvailable();
    // true only when the user confirmed.
    QCoro::Task<bool> authenticate(QString reason);

private:
    Messenger* m_messenger;
};

// The Bluetooth printer connector. Its connection stays open between calls.
class BluetoothPrinter {
public:
    explicit BluetoothPrinter(Messenger* m = nullptr) : m_messenger(m) {}
    QCoro::Task<QList<BluetoothDevice>> pairedDevices();
    QCoro::Task<BluetoothState> connectionState();
    QCoro::Task<bool> connectTo(QString address);
    QCoro::Task<bool> write(QByteArray bytes);

private:
    Messenger* m_messenger;
};

// Rasterises pages of a PDF held in memory; each page comes back as PNG bytes.
class PdfRaster {
public:
    explicit PdfRaster(Messenger* m = nullptr) : m_messenger(m) {}
    // pages: zero-based page numbers; empty means every page.
    QCoro::Task<QList<RasterPage>> raster(QByteArray pdf, double dpi, QList<int> pages = {});

private:
    Messenger* m_messenger;
};

class ShareSheet {
public:
    explicit ShareSheet(Messenger* m = nullptr) : m_messenger(m) {}
    QCoro::Task<void> shareText(QString text);
    QCoro::Task<void> shareFile(QString path, QString mimeType, QString text);

private:
    Messenger* m_messenger;
};

class UrlLauncher {
public:
    explicit UrlLauncher(Messenger* m = nullptr) : m_messenger(m) {}
    // Opens the link in an external application; answers whether it opened.
    QCoro::Task<bool> launch(QString url);

private:
    Messenger* m_messenger;
};

class FileSelector {
public:
    explicit FileSelector(Messenger* m = nullptr) : m_messenger(m) {}
    // The chosen file's path, nothing when the user cancelled.
    QCoro::Task<std::optional<QString>> openFile(QString title, QList<FileType> types);

private:
    Messenger* m_messenger;
};

// Makes the widget of a plug-in's platform view (the engine's factory); set at start.
using ViewFactory =
    std::function<QWidget*(const QString& viewType, int viewId, const Json& args, QWidget* parent)>;
void setViewFactory(ViewFactory factory);

// The embedded web views: an environment is a data folder; views are platform views
// of type kWebViewType made through the engine with {"environment": id}.
class WebViews {
public:
    explicit WebViews(Messenger* m = nullptr) : m_messenger(m) {}
    QCoro::Task<int> createEnvironment(QString dataFolder);
    QCoro::Task<void> loadUrl(int viewId, QString url);
    QCoro::Task<void> reload(int viewId);
    QCoro::Task<bool> goBack(int viewId);
    QCoro::Task<void> close(int viewId);
    // Deletes the environment's cookies and its cache.
    QCoro::Task<void> clearData(int environment);
    // The environment goes: its cookies and cache now, the rest of its data folder (local
    // storage, IndexedDB, service workers) once no view shows a page of it.
    QCoro::Task<void> removeEnvironment(int environment);

    // A view id not used before in this run.
    static int nextViewId();
    // The view's widget in the environment; null when no web view plug-in is there.
    static QWidget* createView(int viewId, int environment, QWidget* parent);
    // Calls listener with each loading state of the view (true while a page loads), until
    // unlisten; one listener per view.
    void listen(int viewId, std::function<void(bool loading)> listener);
    static void unlisten(int viewId);

private:
    Messenger* m_messenger;
};

// All the channels the application uses, over one messenger.
struct Platform {
    explicit Platform(Messenger* m = nullptr)
        : messenger(m),
          secureStore(m),
          userVerification(m),
          bluetoothPrinter(m),
          pdfRaster(m),
          shareSheet(m),
          urlLauncher(m),
          fileSelector(m),
          webViews(m) {}
    Messenger* messenger;
    SecureStore secureStore;
    UserVerification userVerification;
    BluetoothPrinter bluetoothPrinter;
    PdfRaster pdfRaster;
    ShareSheet shareSheet;
    UrlLauncher urlLauncher;
    FileSelector fileSelector;
    WebViews webViews;
};

}  // namespace channels
