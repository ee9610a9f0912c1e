#include "web_view_backend.h"

#include <corvane/plugin_export.h>

#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <map>

// The web view plug-in's browser, over Qt WebEngine; loaded by the plug-in at its first call.

using namespace corvane::plugin;

namespace {

const QString kEventsChannel = QStringLiteral("corvane/web_view/events");
const char* const kFolderProperty = "corvaneDataFolder";
// When the folder of a removed environment is removed, after its profile is gone.
constexpr int kFolderRemovalMs[] = {0, 1000, 5000, 30000};

// The views show the server's web pages; other schemes (local files above all) stay out.
bool webAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// Pages that ask for a new window open in the same view. Done inside the page, before any of
// its own script runs: window.open navigates this window, and a link or form aimed at another
// window is aimed at this one as it is used. The browser's own new-window request (anything
// the script did not catch) is answered the same way by the view.
const char* const kSameWindowScript = R"JS(
(function () {
  window.open = function (url) {
    var address = url === undefined || url === null ? '' : String(url);
    if (address !== '' && !/^about:/i.test(address)) window.location.assign(address);
    return window;
  };
  function retarget(event) {
    var node = event.target;
    while (node && node.nodeType === 1) {
      if ((node.localName === 'a' || node.localName === 'area' || node.localName === 'form') &&
          node.target && node.target !== '_self') {
        node.target = '_self';
      }
      node = node.parentNode;
    }
  }
  document.addEventListener('click', retarget, true);
  document.addEventListener('submit', retarget, true);
})();
)JS";

QWebEngineScript sameWindowScript() {
    QWebEngineScript script;
    script.setName(QStringLiteral("corvane-same-window"));
    script.setSourceCode(QString::fromLatin1(kSameWindowScript));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

class WebViews : public QObject, public webview::Backend {
public:
    explicit WebViews(corvane::Messenger* messenger) : QObject(messenger), m_messenger(messenger) {}

    // Pages must go before their profile: the views still alive close first.
    ~WebViews() override {
        for (const QPointer<QWebEngineView>& view : std::as_const(m_views))
            delete view.data();
        m_views.clear();
    }

    void createEnvironment(const corvane::Json& args, Result result) {
        const QString folder = requireString(args, "dataFolder");
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
            badArgument("Argument dataFolder must be an absolute path.");
        const QString clean = QDir::cleanPath(folder);
        int id = m_byFolder.value(clean, 0);
        if (id == 0) {
            if (!QDir().mkpath(clean)) {
                result->error("bad_folder",
                              "Could not create the folder " + clean.toStdString() + ".");
                return;
            }
            id = m_nextEnvironment++;
            auto* profile = new QWebEngineProfile(QStringLiteral("corvane-%1").arg(id), this);
            profile->setPersistentStoragePath(clean);
            profile->setCachePath(QDir(clean).filePath(QStringLiteral("cache")));
            profile->setProperty(kFolderProperty, clean);
            m_environments.insert(id, profile);
            m_byFolder.insert(clean, id);
        }
        corvane::Json answer = corvane::Json::object();
        answer["environment"] = id;
        result->success(answer);
    }

    void call(const std::string& method, const corvane::Json& args, Result result) override {
        using Method = void (WebViews::*)(const corvane::Json&, Result);
        static const std::map<std::string, Method> methods = {
            {"createEnvironment", &WebViews::createEnvironment},
            {"loadUrl", &WebViews::loadUrl},
            {"reload", &WebViews::reload},
            {"goBack", &WebViews::goBack},
            {"close", &WebViews::close},
            {"clearData", &WebViews::clearData},
            {"removeEnvironment", &WebViews::removeEnvironment},
        };
        auto it = methods.find(method);
        if (it == methods.end()) {
            result->notImplemented();
            return;
        }
        (this->*(it->second))(args, std::move(result));
    }

    // Null when the environment is unknown, which the app shows as a view that could not be
    // made.
    QWidget* createView(int viewId, const corvane::Json& args, QWidget* parent) override {
        QWebEngineProfile* profile = nullptr;
        if (args.is_object() && args.contains("environment") &&
            args["environment"].is_number_integer())
            profile = m_environments.value(args["environment"].get<int>(), nullptr);
        if (!profile)
            return nullptr;
        auto* view = new QWebEngineView(parent);
        view->setObjectName(QStringLiteral("corvaneWebView"));
        auto* page = new QWebEnginePage(profile, view);
        view->setPage(page);
        m_pages[profile] += 1;
        // Closing a view cuts the page's connections to this object; this one is the profile's.
        connect(page, &QObject::destroyed, profile, [this, profile] { pageGone(profile); });
        connect(page, &QWebEnginePage::loadingChanged, this,
                [this, viewId](const QWebEngineLoadingInfo& info) {
                    sendLoadingState(viewId,
                                     info.status() == QWebEngineLoadingInfo::LoadStartedStatus,
                                     info.url());
                });
        page->scripts().insert(sameWindowScript());
        QPointer<QWebEnginePage> target(page);
        connect(page, &QWebEnginePage::newWindowRequested, page,
                [target](QWebEngineNewWindowRequest& request) {
                    // Left unadopted, the new window is dropped; its address loads here once the
                    // browser is done with the request.
                    const QUrl url = request.requestedUrl();
                    if (!webAddress(url))
                        return;
                    QMetaObject::invokeMethod(
                        target,
                        [target, url] {
                            if (target)
                                target->load(url);
                        },
                        Qt::QueuedConnection);
                });
        if (QWebEngineView* old = m_views.value(viewId))
            old->deleteLater();
        m_views.insert(viewId, view);
        return view;
    }

    void loadUrl(const corvane::Json& args, Result result) {
        QWebEngineView* view = requireView(args);
        const QUrl url(requireString(args, "url"));
        if (!webAddress(url))
            badArgument("Argument url is not a web address.");
        view->load(url);
        result->success(nullptr);
    }

    void reload(const corvane::Json& args, Result result) {
        requireView(args)->reload();
        result->success(nullptr);
    }

    void goBack(const corvane::Json& args, Result result) {
        QWebEngineView* view = requireView(args);
        const bool canGoBack = view->history()->canGoBack();
        if (canGoBack)
            view->back();
        result->success(canGoBack);
    }

    // The view and its browser page go away; closing a view that is already gone is done.
    void close(const corvane::Json& args, Result result) {
        const int viewId = requireInt(args, "viewId");
        if (QWebEngineView* view = m_views.take(viewId)) {
            view->page()->disconnect(this);
            view->stop();
            view->deleteLater();
        }
        result->success(nullptr);
    }

    // What one account's pages left in the environment goes: its cookies, its cache and the
    // visited links, so that the next account signed in never finds the previous one's
    // session.
    void clearData(const corvane::Json& args, Result result) {
        QWebEngineProfile* profile = m_environments.value(requireInt(args, "environment"));
        if (!profile) {
            result->error("unknown_environment", "There is no such web view environment.");
            return;
        }
        profile->cookieStore()->deleteAllCookies();
        profile->clearHttpCache();
        profile->clearAllVisitedLinks();
        result->success(nullptr);
    }

    // An environment whose account is gone: Qt WebEngine cannot empty a live profile's local
    // storage, IndexedDB or service workers, so the profile itself goes, with its folder, once
    // no page uses it any more. Its cookies and cache go at once, for a page still shown. No
    // view is made in it from now on; the answer comes before the folder is gone.
    void removeEnvironment(const corvane::Json& args, Result result) {
        QWebEngineProfile* profile = m_environments.take(requireInt(args, "environment"));
        if (!profile) {
            result->success(nullptr);
            return;
        }
        m_byFolder.remove(profile->property(kFolderProperty).toString());
        profile->cookieStore()->deleteAllCookies();
        profile->clearHttpCache();
        m_removing.insert(profile);
        if (m_pages.value(profile) == 0)
            dropProfile(profile);
        result->success(nullptr);
    }

private:
    QWebEngineView* requireView(const corvane::Json& args) {
        const int viewId = requireInt(args, "viewId");
        QWebEngineView* view = m_views.value(viewId);
        if (!view)
            throw CallError("unknown_view", "There is no web view " + std::to_string(viewId) + ".");
        return view;
    }

    void pageGone(QWebEngineProfile* profile) {
        const int left = m_pages.value(profile) - 1;
        if (left > 0) {
            m_pages.insert(profile, left);
            return;
        }
        m_pages.remove(profile);
        if (m_removing.contains(profile))
            dropProfile(profile);
    }

    // The page that was the last is still being destroyed: the profile goes after it, and the
    // folder after the profile (off the UI thread, a cache can be large). The browser's own
    // threads still write their last state (preferences, network state, the cache's index) a
    // moment after the profile is gone, so the folder is removed again a little later.
    void dropProfile(QWebEngineProfile* profile) {
        m_removing.remove(profile);
        const QString folder = profile->property(kFolderProperty).toString();
        connect(profile, &QObject::destroyed, QCoreApplication::instance(), [folder] {
            for (const int delay : kFolderRemovalMs) {
                QTimer::singleShot(delay, QCoreApplication::instance(), [folder] {
                    QThreadPool::globalInstance()->start(
                        [folder] { QDir(folder).removeRecursively(); });
                });
            }
        });
        profile->deleteLater();
    }

    void sendLoadingState(int viewId, bool loading, const QUrl& url) {
        corvane::Json event = corvane::Json::object();
        event["viewId"] = viewId;
        event["loading"] = loading;
        event["url"] = url.toString().toStdString();
        corvane::invokeMethod(*m_messenger, kEventsChannel, "loadingState", event, nullptr);
    }

    corvane::Messenger* m_messenger;
    QHash<int, QWebEngineProfile*> m_environments;
    QHash<QString, int> m_byFolder;
    // Pages alive per profile, and the profiles to go once they have none.
    QHash<QWebEngineProfile*, int> m_pages;
    QSet<QWebEngineProfile*> m_removing;
    QHash<int, QPointer<QWebEngineView>> m_views;
    int m_nextEnvironment = 1;
};

}  // namespace

extern "C" CORVANE_PLUGIN_EXPORT webview::Backend* CorvaneWebViewBackendOpen(
    corvane::Messenger* messenger) {
    // Qt WebEngine renders through OpenGL contexts shared with the application's; made here,
    // before its first object, as they would have been with the application object had the
    // program asked for them at start.
    QtWebEngineQuick::initialize();
    return new WebViews(messenger);
}
