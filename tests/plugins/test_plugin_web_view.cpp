// The web view plug-in on Qt WebEngine, offscreen, against pages served on 127.0.0.1: views
// made through the engine's platform-view factory, loading states on the events channel,
// back and reload, pop-ups kept in the same view, and data kept in the environment's folder
// across two runs of the program.
#include "core/channels.h"
#include "plugin_host.h"
#include "support/async.h"

#include <corvane/plugins/web_view.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QOpenGLContext>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <httplib.h>

#include <mutex>
#include <thread>

using corvane::Json;
using plugintest::PluginHost;

namespace {

// Drives the web view plug-in inside the test process and checks it from two ends: the loading
// events it sends and the paths a local page server was asked for. Commands go out through
// channels::WebViews, widgets come from createPlatformView, and LoadingEvents gathers what comes
// back in one growing list. A test notes a position in that list before it acts and waits for
// events after it. To test separate runs, the executable starts itself with --child, and main then
// hands over to childRun instead of the tests.
constexpr int kLoadTimeoutMs = 30000;
// Longer than the waits inside childRun together, 30 s for the page and 20 s for the view to go,
// so a slow child can normally still report its own exit code before runChild kills it.
constexpr int kChildTimeoutMs = 60000;

std::vector<plugintest::Plugin> webViewPlugin() {
    return {{CORVANE_WEB_VIEW_PLUGIN_NAME, CorvaneWebViewPluginRegisterWithRegistrar}};
}

// The pages, served on loopback; it remembers every path asked for.
class PageServer {
public:
    // Pages are registered and the port bound before the thread starts, so url() gives a usable
    // address as soon as the constructor returns.
    PageServer() {
        page("/first", "<title>first</title><p>first page</p>");
        page("/second", "<title>second</title><p>second page</p>");
        // The sessionStorage mark limits the click to the first load in a browsing session;
        // loading this page again in the same view does not follow the link again.
        page("/popup",
             "<a id='l' href='/target' target='_blank'>open</a><script>"
             "if (!sessionStorage.getItem('c')) { sessionStorage.setItem('c', '1');"
             " document.getElementById('l').click(); }</script>");
        page("/script-popup",
             "<script>window.onload = function() { window.open('/opened', '_blank'); };</script>");
        // Opens the window while the page is still being parsed, whereas /script-popup waits for
        // its load event.
        page("/parsing-popup", "<script>window.open('/opened', '_blank');</script>");
        page("/target", "<title>target</title>");
        page("/opened", "<title>opened</title>");
        // The value is stored before the page moves on, so a finished load of /written shows that
        // the script got that far.
        page(
            "/write",
            "<script>localStorage.setItem('till', 'kept'); location.replace('/written');</script>");
        page("/written", "<title>written</title>");
        // Sends the stored value back to the server in the query. With nothing stored getItem
        // gives null, which is encoded as the text "null", so the hit reads /seen?v=null.
        page("/read",
             "<script>location.replace('/seen?v=' + "
             "encodeURIComponent(localStorage.getItem('till')));"
             "</script>");
        page("/seen", "<title>seen</title>");
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~PageServer() {
        // stop() makes listen_after_bind return, which lets join() finish. The thread uses
        // m_server, so it has to end before the members are destroyed.
        m_server.stop();
        m_thread.join();
    }

    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(path));
    }
    // Gives a copy made under the lock, since the server's threads may append while a test is
    // looking.
    QStringList hits() const {
        std::lock_guard lock(m_mutex);
        return m_hits;
    }

private:
    void page(const char* path, const char* body) {
        // The handler keeps the body pointer, not the text, so body must live as long as the
        // server; the string literals passed in do.
        m_server.Get(path, [this, body](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                QString hit = QString::fromStdString(req.path);
                // Of the query only v is recorded, so /seen with v=kept becomes "/seen?v=kept"
                // while other pages are listed by their bare path.
                if (req.has_param("v"))
                    hit += QStringLiteral("?v=") + QString::fromStdString(req.get_param_value("v"));
                m_hits << hit;
            }
            // Keeps the browser from storing the page and answering a later load itself, which
            // would leave that load out of m_hits.
            res.set_header("Cache-Control", "no-store");
            res.set_content(std::string("<!doctype html><html><body>") + body + "</body></html>",
                            "text/html");
        });
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex; in order of arrival, with repeated paths kept so that they can be
    // counted.
    QStringList m_hits;
};

// The app's side of the events channel.
class LoadingEvents {
public:
    explicit LoadingEvents(corvane::Messenger& messenger) {
        corvane::setMethodHandler(
            messenger, QString::fromLatin1(channels::kWebViewEvents),
            [this](const corvane::MethodCall& call, std::shared_ptr<corvane::MethodResult> r) {
                // Other methods are not recorded, but they still wake the waiting loop and get an
                // answer.
                if (call.method == "loadingState")
                    m_events.push_back(call.args);
                if (m_loop)
                    m_loop->quit();
                r->success(nullptr);
            });
    }
    // The list only grows, so its size taken before an action marks where that action's events
    // will begin.
    const std::vector<Json>& all() const { return m_events; }

    // Looks for the first finished load at or after from and answers the index following it, ready
    // to be the next from: a match at index 4 gives 5. A hit is therefore at least 1.
    int loaded(int viewId, const QString& path, size_t from) const {
        for (size_t i = from; i < m_events.size(); ++i) {
            const Json& e = m_events[i];
            // The defaults make an event without viewId or loading fail to match, given that real
            // view ids are not -1. Only the path of the address is compared, so /seen?v=kept
            // counts as /seen.
            if (e.value("viewId", -1) == viewId && e.value("loading", true) == false &&
                QUrl(QString::fromStdString(e.value("url", std::string()))).path() == path)
                return int(i) + 1;
        }
        return -1;
    }

    // Waits for a finished load of the path in the view, among the events after `from`;
    // answers the index after it, or -1. The wait runs a plain event loop: the browser's
    // work is posted to it in many small steps, which a polling wait would slow down.
    int waitForLoaded(int viewId, const QString& path, size_t from) {
        QEventLoop loop;
        bool timedOut = false;
        // The loop is the timer's context object, so a timer still pending when the function
        // returns is dropped with it and cannot touch the locals it captured.
        QTimer::singleShot(kLoadTimeoutMs, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        m_loop = &loop;
        int found = -1;
        // Checking before exec() finds a load that has already been reported. Any event quits the
        // loop, so the search is repeated after each wake-up, and once more after the time limit.
        while ((found = loaded(viewId, path, from)) < 0 && !timedOut)
            loop.exec();
        // Points at a local, so it must be cleared before returning, or the next event would call
        // quit() on a destroyed loop.
        m_loop = nullptr;
        return found;
    }
    // Does not wait, so call it after waitForLoaded: by then the start of that load should be in
    // the list.
    bool sawLoadingStart(int viewId, const QString& path, size_t from) const {
        for (size_t i = from; i < m_events.size(); ++i) {
            const Json& e = m_events[i];
            if (e.value("viewId", -1) == viewId && e.value("loading", false) == true &&
                QUrl(QString::fromStdString(e.value("url", std::string()))).path() == path)
                return true;
        }
        return false;
    }

private:
    std::vector<Json> m_events;
    QEventLoop* m_loop = nullptr;
};

// One run of the program: opens the environment in folder, loads url and waits until the page
// it leads to (finalPath) has loaded; then shuts everything down as the program does.
int childRun(const QString& folder, const QString& url, const QString& finalPath) {
    // Exit codes: 0 the page loaded, 1 it did not in time, 2 no messenger, 3 no view, 4 the view
    // was still there 20 s after closing. 4 replaces either 0 or 1.
    int code = 1;
    {
        // First in the inner block and so destroyed last, after the window and the events
        // listener. The block ends before the code is returned, so the host is shut down by then.
        PluginHost host(webViewPlugin());
        if (!host.messenger())
            return 2;
        LoadingEvents events(*host.messenger());
        channels::WebViews views(host.messenger());
        const int environment = support::run(views.createEnvironment(folder));
        QWidget window;
        window.resize(400, 300);
        window.show();
        // QPointer turns null when the widget is destroyed, which is how the wait below notices
        // that the view has gone.
        QPointer<QWidget> view =
            host.context()->createPlatformView(QString::fromLatin1(channels::kWebViewType), 1,
                                               Json({{"environment", environment}}), &window);
        if (!view)
            return 3;
        support::run(views.loadUrl(1, url));
        // Searching from 0 is right here, as the listener is new and the process has just one
        // view.
        if (events.waitForLoaded(1, finalPath, 0) > 0)
            code = 0;
        support::run(views.close(1));
        // The answer to close is not taken as proof that the widget is gone; the wait keeps events
        // running until it is.
        if (!QTest::qWaitFor([&] { return view.isNull(); }, 20000))
            code = 4;
    }
    return code;
}

bool browserLoaded() {
    // Linux lists a process's mapped libraries here. A file that cannot be opened counts as not
    // loaded, which the final check of theBrowserIsLoadedAtTheFirstEnvironment would bring to
    // light.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

}  // namespace

// Qt runs the test functions in the order they are declared, and that order matters: a library
// once loaded stays visible to browserLoaded(), so no environment may be created before
// theBrowserIsLoadedAtTheFirstEnvironment.
class TestPluginWebView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        m_host = std::make_unique<PluginHost>(webViewPlugin());
        QVERIFY(m_host->messenger());
        m_events = std::make_unique<LoadingEvents>(*m_host->messenger());
        m_window.resize(640, 480);
        m_window.show();
    }
    void cleanupTestCase() {
        m_events.reset();
        m_host.reset();
    }

    // Runs first: until a page is to be shown the browser costs nothing, neither its
    // libraries nor shared OpenGL contexts; the first environment brings it in.
    // Started as root with its sandbox on, the browser would end the program: the plug-in
    // refuses to load it and says why, so that the back office shows its panel instead.
    void theBrowserIsRefusedOnlyWhereItCannotStart_data() {
        QTest::addColumn<bool>("root");
        QTest::addColumn<QByteArray>("disable");  // empty: unset
        QTest::addColumn<QByteArray>("flags");    // empty: unset
        QTest::addColumn<bool>("refused");
        QTest::newRow("ordinary user") << false << QByteArray() << QByteArray() << false;
        QTest::newRow("root, sandbox on") << true << QByteArray() << QByteArray() << true;
        QTest::newRow("root, sandbox variable set")
            << true << QByteArray("1") << QByteArray() << false;
        QTest::newRow("root, --no-sandbox flag")
            << true << QByteArray() << QByteArray("--disable-gpu --no-sandbox") << false;
        // Together with the row before it, shows that --no-sandbox lifts the refusal, not the mere
        // presence of flags.
        QTest::newRow("root, other flags")
            << true << QByteArray() << QByteArray("--disable-gpu") << true;
    }
    void theBrowserIsRefusedOnlyWhereItCannotStart() {
        QFETCH(bool, root);
        QFETCH(QByteArray, disable);
        QFETCH(QByteArray, flags);
        QFETCH(bool, refused);
        // The user and settings are passed in as arguments, so the root cases can be checked
        // without being root. An empty array becomes a null pointer, standing for an unset
        // variable.
        const char* why =
            CorvaneWebViewStartRefusal(root, disable.isEmpty() ? nullptr : disable.constData(),
                                       flags.isEmpty() ? nullptr : flags.constData());
        QCOMPARE(why != nullptr, refused);
        if (why)
            QVERIFY(QByteArray(why).contains("root"));
    }

    void theBrowserIsLoadedAtTheFirstEnvironment() {
        QVERIFY(!browserLoaded());
        QVERIFY(!QOpenGLContext::globalShareContext());
        // Environment 1 does not exist yet. The request must be refused, and the refusal itself
        // must not bring in the browser.
        QVERIFY(!m_host->context()->createPlatformView(QString::fromLatin1(channels::kWebViewType),
                                                       4, Json({{"environment", 1}}), &m_window));
        QVERIFY(!browserLoaded());
        channels::WebViews views(m_host->messenger());
        QVERIFY(support::run(views.createEnvironment(m_data.filePath(QStringLiteral("webview")))) >
                0);
        QVERIFY(browserLoaded());
    }

    void oneEnvironmentPerDataFolder() {
        channels::WebViews views(m_host->messenger());
        const QString folder = m_data.filePath(QStringLiteral("webview"));
        const int id = support::run(views.createEnvironment(folder));
        QVERIFY(id > 0);
        // A trailing slash names the same folder and must give the same id; a different folder,
        // below, must give another.
        QCOMPARE(support::run(views.createEnvironment(folder + QLatin1Char('/'))), id);
        QVERIFY(QDir(folder).exists());
        QVERIFY(support::run(views.createEnvironment(m_data.filePath(QStringLiteral("other")))) !=
                id);
    }

    void anUnknownEnvironmentMakesNoView() {
        QVERIFY(!m_host->context()->createPlatformView(QString::fromLatin1(channels::kWebViewType),
                                                       5, Json({{"environment", 999}}), &m_window));
        // Arguments with no environment at all are refused just like an unknown id.
        QVERIFY(!m_host->context()->createPlatformView(QString::fromLatin1(channels::kWebViewType),
                                                       5, Json::object(), &m_window));
    }

    void loadsReportsItsStateGoesBackAndReloads() {
        channels::WebViews views(m_host->messenger());
        const int environment =
            support::run(views.createEnvironment(m_data.filePath(QStringLiteral("webview"))));
        QPointer<QWidget> view = makeView(7, environment);
        QVERIFY(view);
        QCOMPARE(support::run(views.goBack(7)), false);  // nothing to go back to yet

        // The list still holds events of earlier tests, so the search starts at its present end.
        const size_t start = m_events->all().size();
        support::run(views.loadUrl(7, m_server.url("/first")));
        int next = m_events->waitForLoaded(7, QStringLiteral("/first"), start);
        QVERIFY(next > 0);
        QVERIFY(m_events->sawLoadingStart(7, QStringLiteral("/first"), start));

        support::run(views.loadUrl(7, m_server.url("/second")));
        // Each wait begins where the previous one ended. /first is loaded three times here, and
        // from start the later waits would be met by the first load's event.
        next = m_events->waitForLoaded(7, QStringLiteral("/second"), next);
        QVERIFY(next > 0);

        QCOMPARE(support::run(views.goBack(7)), true);
        next = m_events->waitForLoaded(7, QStringLiteral("/first"), next);
        QVERIFY(next > 0);

        // Counted after going back, so whether that step asked the server does not matter; the
        // reload alone must add exactly one.
        const qsizetype firstHits = m_server.hits().count(QStringLiteral("/first"));
        support::run(views.reload(7));
        next = m_events->waitForLoaded(7, QStringLiteral("/first"), next);
        QVERIFY(next > 0);
        QCOMPARE(m_server.hits().count(QStringLiteral("/first")), firstHits + 1);

        support::run(views.close(7));
        QTRY_VERIFY(view.isNull());
        try {
            // The error the plug-in answers with reaches the test as an exception out of
            // support::run. If none comes, QFAIL ends the test.
            support::run(views.loadUrl(7, m_server.url("/first")));
            QFAIL("a closed view still loads");
        } catch (const channels::ChannelError& e) {
            QCOMPARE(e.code(), std::string("unknown_view"));
        }
        support::run(views.close(7));  // closing again is harmless
    }

    void newWindowsOpenInTheSameView_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("opened");
        QTest::newRow("target=_blank link")
            << QStringLiteral("/popup") << QStringLiteral("/target");
        QTest::newRow("window.open")
            << QStringLiteral("/script-popup") << QStringLiteral("/opened");
        QTest::newRow("window.open while loading")
            << QStringLiteral("/parsing-popup") << QStringLiteral("/opened");
    }
    void newWindowsOpenInTheSameView() {
        QFETCH(QString, page);
        QFETCH(QString, opened);
        channels::WebViews views(m_host->messenger());
        const int environment =
            support::run(views.createEnvironment(m_data.filePath(QStringLiteral("webview"))));
        QPointer<QWidget> view = makeView(8, environment);
        QVERIFY(view);
        // Compared with the list after the load: a pop-up given a window of its own would show up
        // as an extra top-level widget.
        const QList<QWidget*> windowsBefore = QApplication::topLevelWidgets();
        const size_t start = m_events->all().size();
        const QByteArray path = page.toLatin1();
        support::run(views.loadUrl(8, m_server.url(path.constData())));
        // Waits for the opened page under view id 8, not for the page asked for; that the event
        // carries this id shows that the same view took it.
        QVERIFY(m_events->waitForLoaded(8, opened, start) > 0);
        QVERIFY(m_server.hits().contains(opened));
        QCOMPARE(QApplication::topLevelWidgets(), windowsBefore);
        support::run(views.close(8));
        // All rows reuse id 8, so the old view has to be gone before the next row makes its own.
        QTRY_VERIFY(view.isNull());
    }

    void loadsOnlyWebAddresses() {
        channels::WebViews views(m_host->messenger());
        const int environment =
            support::run(views.createEnvironment(m_data.filePath(QStringLiteral("webview"))));
        QPointer<QWidget> view = makeView(9, environment);
        // A local file, a script and text that is no address: each must be turned down with
        // bad_args, and a failure prints the one that got through.
        for (const QString& url :
             {QStringLiteral("file:///etc/passwd"), QStringLiteral("javascript:alert(1)"),
              QStringLiteral("not an address")}) {
            try {
                support::run(views.loadUrl(9, url));
                QFAIL(qPrintable(url));
            } catch (const channels::ChannelError& e) {
                QCOMPARE(e.code(), std::string("bad_args"));
            }
        }
        support::run(views.close(9));
        QTRY_VERIFY(view.isNull());
    }

    void dataStaysInTheFolderAcrossRuns() {
        // A folder apart from m_data, whose environments are open in this process, so what is
        // found here comes from the child runs.
        QTemporaryDir data;
        const QString folder = data.filePath(QStringLiteral("webview"));
        QCOMPARE(runChild(folder, m_server.url("/write"), QStringLiteral("/written")), 0);
        QVERIFY(QDir(folder).exists(QStringLiteral("Local Storage")));
        // A second process on the same folder. localStorage belongs to an origin, port included,
        // so this works because one m_server serves all the runs.
        QCOMPARE(runChild(folder, m_server.url("/read"), QStringLiteral("/seen")), 0);
        QVERIFY(m_server.hits().contains(QStringLiteral("/seen?v=kept")));
        // Another folder is another browser: nothing of the first is seen there.
        QCOMPARE(runChild(data.filePath(QStringLiteral("fresh")), m_server.url("/read"),
                          QStringLiteral("/seen")),
                 0);
        // The hits of all runs are in one list, but v=null can come only from a /read that found
        // nothing stored.
        QVERIFY(m_server.hits().contains(QStringLiteral("/seen?v=null")));
    }

private:
    QWidget* makeView(int viewId, int environment) {
        // The widget is a child of m_window and is sized and shown here. A refused request gives
        // null, which is passed on to the caller.
        QWidget* view = m_host->context()->createPlatformView(
            QString::fromLatin1(channels::kWebViewType), viewId,
            Json({{"environment", environment}}), &m_window);
        if (view) {
            view->resize(m_window.size());
            view->show();
        }
        return view;
    }

    // Gives the child's own exit code, -1 when it ran out of time or -2 when it crashed. The
    // negative values cannot be mistaken for the 0 to 4 of childRun.
    int runChild(const QString& folder, const QString& url, const QString& finalPath) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), folder, url, finalPath});
        if (!child.waitForFinished(kChildTimeoutMs)) {
            child.kill();
            // Waits for the killed process to end, so that it is not still running when the
            // QProcess is destroyed.
            child.waitForFinished();
            return -1;
        }
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    }

    PageServer m_server;
    // Removed with the test object, which is after cleanupTestCase has shut down the host that has
    // environments open in it.
    QTemporaryDir m_data;
    QWidget m_window;
    std::unique_ptr<PluginHost> m_host;
    std::unique_ptr<LoadingEvents> m_events;
};

int main(int argc, char** argv) {
    // As in the program: nothing is asked of OpenGL before the application object exists.
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Five arguments: the program, --child, the folder, the address and the final path, as
    // runChild passes them. This is handled before qExec, which would not know --child.
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return childRun(args[2], args[3], args[4]);
    TestPluginWebView test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_plugin_web_view.moc"
