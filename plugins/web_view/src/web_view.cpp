#include <corvane/plugins/web_view.h>

#include "web_view_backend.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

// The embedded browser over Qt WebEngine. An environment is a persistent profile whose
// storage (cookies, local storage, cache) lives in the data folder the app names; views are
// platform views made through the engine with {"environment": id} and then driven by their
// view id on the channel. Loading changes go back to the app as "loadingState" calls
// {viewId, loading, url} on the events channel. A page that asks for a new window (a
// target=_blank link, window.open) opens it in the same view. An environment removed goes with
// its folder once no view shows a page of it.

// Qt WebEngine itself is in the library corvane_web_view_engine beside this one, loaded at the
// first call that needs it: the channel and the view type are there from the start, the
// browser's libraries and its OpenGL contexts only once a page is to be shown.

using namespace corvane::plugin;

namespace {

const QString kChannel = QStringLiteral("corvane/web_view");
const QString kViewType = QStringLiteral("corvane/web_view");

QString ownFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || !info.dli_fname)
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

class LazyBackend : public QObject {
public:
    explicit LazyBackend(corvane::Messenger* messenger)
        : QObject(messenger), m_messenger(messenger) {}

    // The backend, loaded now if need be. A load that failed is tried again at the next call.
    webview::Backend& backend() {
        if (m_backend)
            return *m_backend;
        // Loaded as root with its sandbox on, the browser would end the program at once.
        if (const char* refusal = CorvaneWebViewStartRefusal(
                geteuid() == 0, std::getenv("QTWEBENGINE_DISABLE_SANDBOX"),
                std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")))
            throw CallError("unavailable", refusal);
        QLibrary library(ownFolder() + QStringLiteral("/corvane_web_view_engine"));
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load())
            throw CallError("unavailable", "The web browser could not be loaded: " +
                                               library.errorString().toStdString());
        auto open =
            reinterpret_cast<webview::OpenBackend>(library.resolve(webview::kOpenBackendSymbol));
        if (!open)
            throw CallError("unavailable", "The web browser library is not the expected one.");
        m_backend = open(m_messenger);
        return *m_backend;
    }

    // Views need an environment, which only the loaded backend hands out.
    QWidget* createView(int viewId, const corvane::Json& args, QWidget* parent) {
        return m_backend ? m_backend->createView(viewId, args, parent) : nullptr;
    }

private:
    corvane::Messenger* m_messenger;
    // Owned by the messenger, like this object.
    webview::Backend* m_backend = nullptr;
};

}  // namespace

extern "C" const char* CorvaneWebViewStartRefusal(int root, const char* disableSandbox,
                                                  const char* chromiumFlags) {
    if (!root || disableSandbox || (chromiumFlags && std::strstr(chromiumFlags, "--no-sandbox")))
        return nullptr;
    return "the web browser does not run for the administrator (root) with its sandbox on; "
           "start the till as an ordinary user";
}

extern "C" void CorvaneWebViewPluginRegisterWithRegistrar(CorvanePluginRegistrarRef ref) {
    corvane::PluginRegistrar* registrar = corvane::registrarFromRef(ref);
    if (!registrar)
        return;
    auto* lazy = new LazyBackend(registrar->messenger());
    registrar->registerViewFactory(kViewType,
                                   [lazy](int viewId, const corvane::Json& args, QWidget* parent) {
                                       return lazy->createView(viewId, args, parent);
                                   });
    auto forward = [lazy](std::string method) {
        return [lazy, method](const corvane::Json& args, Result result) {
            lazy->backend().call(method, args, std::move(result));
        };
    };
    registerMethods(*registrar->messenger(), kChannel,
                    {
                        {"createEnvironment", forward("createEnvironment")},
                        {"loadUrl", forward("loadUrl")},
                        {"reload", forward("reload")},
                        {"goBack", forward("goBack")},
                        {"close", forward("close")},
                        {"clearData", forward("clearData")},
                        {"removeEnvironment", forward("removeEnvironment")},
                    });
}
