/*
 * Lets coroutines await method calls to the platform's plug-ins and gives each plug-in a typed
 * wrapper. A wrapper packs its arguments into a JSON object and awaits call(), which throws
 * ChannelError on a failed answer and otherwise returns the result. The wrappers then read that
 * result leniently, so an answer of an unexpected kind mostly becomes false, nothing or an empty
 * list. Web views also share two process-wide tables, the view factory and the loading listeners
 * by view id. The factory has to be set before a view can be created.
 */
#include "core/channels.h"

#include "core/pending_resume.h"

#include <QHash>

#include <memory>

namespace channels {

// The callback keeps a pointer to this awaiter, which works because the awaiter lives in the
// suspended coroutine's frame until the handle is resumed.
void MethodCallAwaiter::await_suspend(std::coroutine_handle<> handle) {
    if (!m_messenger) {
        m_noMessenger = true;
        // Resumes at once, as no answer will ever come; await_resume() then reports the error. The
        // resumed coroutine may run on and destroy this awaiter, so no member may be touched after
        // this line.
        handle.resume();
        return;
    }
    // Held until the answer resumes the caller, or until no answer can come any more (every
    // copy of the callback gone, with the messenger that would have delivered it).
    auto pending =
        std::make_shared<std::unique_ptr<PendingResume>>(std::make_unique<PendingResume>());
    // Copies of the callback share one pending object through the outer shared_ptr, so resetting
    // it in the copy that runs empties it for all of them.
    corvane::invokeMethod(*m_messenger, m_channel, m_method, m_args,
                          [this, handle, pending](const corvane::MethodResponse& response) {
                              // The order matters: the response must be stored before the resume,
                              // because await_resume() reads it, and resume() comes last because
                              // it may destroy the awaiter behind this.
                              m_response = response;
                              pending->reset();
                              handle.resume();
                          });
}

corvane::MethodResponse MethodCallAwaiter::await_resume() {
    // The second case covers a null messenger with no answer filled in. An answer that did arrive,
    // good or failed, is returned as it is.
    if (m_noMessenger || (!m_messenger && !m_response.ok && m_response.errorCode.empty())) {
        corvane::MethodResponse none;
        none.errorCode = "no_messenger";
        none.errorMessage = "The platform is not available.";
        return none;
    }
    return m_response;
}

// The channel and method names are turned into owned strings before the wait, so the raw pointers
// are not needed once the call is under way.
QCoro::Task<Json> call(Messenger* messenger, const char* channel, const char* method, Json args) {
    corvane::MethodResponse response = co_await MethodCallAwaiter(
        messenger, QString::fromLatin1(channel), std::string(method), std::move(args));
    // Failure leaves as an exception, so the wrappers below need no error path and their callers
    // have to catch ChannelError.
    if (!response.ok)
        throw ChannelError(response.errorCode, response.errorMessage);
    co_return response.result;
}

namespace {

// Does not throw on other types, but an absent value and an empty text look the same here. Callers
// that must tell them apart test is_string() first.
QString text(const Json& j) {
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString();
}

// Only a real JSON true counts; 1 or "true" reads as false, so an unclear answer is never taken as
// consent or success.
bool flag(const Json& j) {
    return j.is_boolean() && j.get<bool>();
}

}  // namespace

// Nothing means the store gave no text for the key, while a stored empty text comes back as an
// empty string. The key is taken by value because a reference could dangle while the coroutine is
// suspended.
QCoro::Task<std::optional<QString>> SecureStore::read(QString key) {
    const Json args = Json({{"key", key.toStdString()}});
    Json r = co_await call(m_messenger, kSecureStore, "read", args);
    if (!r.is_string())
        co_return std::nullopt;
    co_return text(r);
}

QCoro::Task<void> SecureStore::write(QString key, QString value) {
    const Json args = Json({{"key", key.toStdString()}, {"value", value.toStdString()}});
    // The result is ignored, but the await is still needed: it makes the caller wait for the
    // answer and lets a ChannelError through.
    co_await call(m_messenger, kSecureStore, "write", args);
}

QCoro::Task<void> SecureStore::remove(QString key) {
    const Json args = Json({{"key", key.toStdString()}});
    co_await call(m_messenger, kSecureStore, "delete", args);
}

QCoro::Task<bool> UserVerification::isAvailable() {
    co_return flag(co_await call(m_messenger, kUserVerification, "isAvailable", Json::object()));
}

// False covers each answer other than true, while a call that fails outright throws instead.
// Callers must treat both as not verified.
QCoro::Task<bool> UserVerification::authenticate(QString reason) {
    const Json args = Json({{"reason", reason.toStdString()}});
    co_return flag(co_await call(m_messenger, kUserVerification, "authenticate", args));
}

QCoro::Task<QList<BluetoothDevice>> BluetoothPrinter::pairedDevices() {
    Json r = co_await call(m_messenger, kBluetoothPrinter, "pairedDevices", Json::object());
    QList<BluetoothDevice> out;
    // Entries that are not objects are skipped. A device without a name or address is still
    // listed, with empty text in that place.
    if (r.is_array())
        for (const Json& d : r)
            if (d.is_object())
                out.append({text(d.value("name", Json())), text(d.value("address", Json()))});
    co_return out;
}

QCoro::Task<BluetoothState> BluetoothPrinter::connectionState() {
    Json r = co_await call(m_messenger, kBluetoothPrinter, "connectionState", Json::object());
    BluetoothState s;
    if (r.is_object()) {
        s.connected = flag(r.value("connected", Json()));
        // The address is set only when the answer holds text; otherwise it keeps its default, even
        // if connected is true.
        if (r.contains("address") && r["address"].is_string())
            s.address = text(r["address"]);
    }
    co_return s;
}

QCoro::Task<bool> BluetoothPrinter::connectTo(QString address) {
    const Json args = Json({{"address", address.toStdString()}});
    co_return flag(co_await call(m_messenger, kBluetoothPrinter, "connect", args));
}

QCoro::Task<bool> BluetoothPrinter::write(QByteArray bytes) {
    // Raw printer bytes are not valid UTF-8 in general and cannot go into a JSON string, so they
    // travel as Base64, with 4 characters for every 3 bytes.
    const Json args = Json({{"bytes", bytes.toBase64().toStdString()}});
    co_return flag(co_await call(m_messenger, kBluetoothPrinter, "write", args));
}

QCoro::Task<QList<RasterPage>> PdfRaster::raster(QByteArray pdf, double dpi, QList<int> pages) {
    Json args = Json({{"pdf", pdf.toBase64().toStdString()}, {"dpi", dpi}});
    // An empty list leaves the key out instead of sending an empty array, so the plug-in sees no
    // page selection at all.
    if (!pages.isEmpty()) {
        Json list = Json::array();
        for (int p : pages)
            list.push_back(p);
        args["pages"] = list;
    }
    Json r = co_await call(m_messenger, kPrinting, "rasterPdf", args);
    QList<RasterPage> out;
    if (r.is_array())
        for (const Json& p : r) {
            if (!p.is_object())
                continue;
            RasterPage page;
            // A missing size reads as 0, but value() throws when the member exists with a type
            // that is not a number.
            page.width = p.value("width", 0);
            page.height = p.value("height", 0);
            // A page without image text is kept with empty png data, so callers should check for
            // that before drawing it.
            if (auto png = p.find("png"); png != p.end() && png->is_string())
                page.png = QByteArray::fromBase64(
                    QByteArray::fromStdString(png->get_ref<const std::string&>()));
            out.append(page);
        }
    co_return out;
}

QCoro::Task<void> ShareSheet::shareText(QString t) {
    const Json args = Json({{"text", t.toStdString()}});
    co_await call(m_messenger, kShare, "shareText", args);
}

QCoro::Task<void> ShareSheet::shareFile(QString path, QString mimeType, QString t) {
    const Json args = Json({{"path", path.toStdString()},
                            {"mimeType", mimeType.toStdString()},
                            {"text", t.toStdString()}});
    co_await call(m_messenger, kShare, "shareFile", args);
}

QCoro::Task<bool> UrlLauncher::launch(QString url) {
    const Json args = Json({{"url", url.toStdString()}});
    co_return flag(co_await call(m_messenger, kUrlLauncher, "launch", args));
}

QCoro::Task<std::optional<QString>> FileSelector::openFile(QString title, QList<FileType> types) {
    Json list = Json::array();
    for (const FileType& t : types) {
        Json ext = Json::array();
        for (const QString& e : t.extensions)
            ext.push_back(e.toStdString());
        list.push_back(Json({{"label", t.label.toStdString()}, {"extensions", ext}}));
    }
    const Json args = Json({{"title", title.toStdString()}, {"acceptedTypes", list}});
    Json r = co_await call(m_messenger, kFileSelector, "openFile", args);
    // Any answer that is not text, such as null, means no file was chosen. It is not treated as an
    // error.
    if (!r.is_string())
        co_return std::nullopt;
    co_return text(r);
}

QCoro::Task<int> WebViews::createEnvironment(QString dataFolder) {
    const Json args = Json({{"dataFolder", dataFolder.toStdString()}});
    Json r = co_await call(m_messenger, kWebView, "createEnvironment", args);
    // An answer without an environment number gives 0, which callers can test for before using it.
    co_return r.is_object() ? r.value("environment", 0) : 0;
}

QCoro::Task<void> WebViews::loadUrl(int viewId, QString url) {
    const Json args = Json({{"viewId", viewId}, {"url", url.toStdString()}});
    co_await call(m_messenger, kWebView, "loadUrl", args);
}

QCoro::Task<void> WebViews::reload(int viewId) {
    const Json args = Json({{"viewId", viewId}});
    co_await call(m_messenger, kWebView, "reload", args);
}

QCoro::Task<bool> WebViews::goBack(int viewId) {
    const Json args = Json({{"viewId", viewId}});
    co_return flag(co_await call(m_messenger, kWebView, "goBack", args));
}

QCoro::Task<void> WebViews::close(int viewId) {
    const Json args = Json({{"viewId", viewId}});
    co_await call(m_messenger, kWebView, "close", args);
}

QCoro::Task<void> WebViews::clearData(int environment) {
    const Json args = Json({{"environment", environment}});
    co_await call(m_messenger, kWebView, "clearData", args);
}

QCoro::Task<void> WebViews::removeEnvironment(int environment) {
    const Json args = Json({{"environment", environment}});
    co_await call(m_messenger, kWebView, "removeEnvironment", args);
}

namespace {

// A static inside a function is built on first use, so setViewFactory() works even when called
// during the start-up of other static objects.
ViewFactory& viewFactory() {
    static ViewFactory factory;
    return factory;
}

// Kept outside the WebViews objects because the event handler captures nothing and can still run
// after the object that installed it is gone.
QHash<int, std::function<void(bool)>>& loadingListeners() {
    static QHash<int, std::function<void(bool)>> listeners;
    return listeners;
}

}  // namespace

void setViewFactory(ViewFactory factory) {
    viewFactory() = std::move(factory);
}

// The counter is shared by all WebViews objects, so ids do not clash between them. The first id is
// 1, which leaves 0 unused.
int WebViews::nextViewId() {
    static int next = 0;
    return ++next;
}

QWidget* WebViews::createView(int viewId, int environment, QWidget* parent) {
    // Calling an empty std::function would throw, so without a factory the caller gets a null
    // widget and must check for it.
    if (!viewFactory())
        return nullptr;
    const Json args = Json({{"environment", environment}});
    return viewFactory()(QString::fromLatin1(kWebViewType), viewId, args, parent);
}

void WebViews::listen(int viewId, std::function<void(bool loading)> listener) {
    // Stored before the messenger test, so the entry exists either way. A second listener for the
    // same view id replaces the first.
    loadingListeners().insert(viewId, std::move(listener));
    if (!m_messenger)
        return;
    // The plug-in reports {viewId, loading, url} for every view on one channel.
    corvane::setMethodHandler(
        *m_messenger, QString::fromLatin1(kWebViewEvents),
        [](const corvane::MethodCall& event, std::shared_ptr<corvane::MethodResult> result) {
            if (event.method == "loadingState" && event.args.is_object()) {
                const Json& id = event.args.value("viewId", Json());
                const Json& loading = event.args.value("loading", Json());
                // The id is checked because get<int>() throws on text or null. Events for a view
                // nobody listens to are simply passed over.
                if (id.is_number_integer()) {
                    const auto it = loadingListeners().constFind(id.get<int>());
                    if (it != loadingListeners().constEnd() && *it) {
                        // A copy: the listener may unlisten while it runs.
                        const std::function<void(bool)> listener = *it;
                        listener(loading.is_boolean() && loading.get<bool>());
                    }
                }
            }
            // Answers each event, including those ignored above, so that the sending side is not
            // left waiting.
            result->success(nullptr);
        });
}

// Removes just the table entry; the shared handler stays in place for the other views. An unknown
// id does nothing.
void WebViews::unlisten(int viewId) {
    loadingListeners().remove(viewId);
}

}  // namespace channels
