// The web back office for real: the screen asks the fake server for a signed-in address and
// Qt WebEngine (through the web view plug-in on a real engine) loads the page it serves; the
// title is read back from the view; a link aimed at a new window opens in the same view; the
// cookie a page set is gone after sign-out, and nothing a page kept for one account (cookies,
// local storage, IndexedDB) is there for the next; every opening lets go of the view before it.

#include "core/channels.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "plugin_host.h"
#include "screens/manage/back_office_screen.h"
#include "support/async.h"
#include "support/children.h"
#include "support/fake_secure_store.h"
#include "support/fake_server.h"
#include "support/quiet.h"
#include "support/sync_fixture.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <corvane/plugins/web_view.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using support::apiPath;
using support::HttpReply;
using support::Json;

namespace {

constexpr int kPageTimeoutMs = 30000;
// A read of a page that has not shown by then is asked for again.
constexpr int kReadAgainMs = 3000;

using support::child;

HttpReply page(const std::string& body, bool setsCookie = false) {
    HttpReply reply = HttpReply::html(200, "<!doctype html><html><head>" + body + "</html>");
    reply.headers.push_back({"Cache-Control", "no-store"});
    if (setsCookie)
        reply.headers.push_back({"Set-Cookie", "bo=1; Path=/; Max-Age=3600"});
    return reply;
}

// Whether the plug-in took the call (a view it no longer knows answers an error).
bool succeeds(QCoro::Task<void> task) {
    try {
        support::run(std::move(task));
        return true;
    } catch (...) {
        return false;
    }
}

QString titleOf(QWidget* view) {
    return view ? view->property("title").toString() : QString();
}

}  // namespace

class BackOfficeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<plugintest::PluginHost> m_host;
    std::unique_ptr<support::FakeSecureStore> m_store;
    std::unique_ptr<support::FakeServer> m_server;
    std::unique_ptr<ui::Navigator> m_nav;
    std::unique_ptr<support::FakeChannel> m_urls;
    QStringList m_launched;
    QTemporaryDir m_dir;

    // A signed-in till whose session talks to the fake server and whose platform is the
    // engine with the real web view plug-in.
    void signIn(const QString& server) {
        Session::I().resetForTesting();
        LocalDb::closeForTesting();
        paths::setAppSupportDir(m_dir.path());
        Session::I().setPlatform(m_host->messenger());
        m_store->setValue(QString::fromLatin1(Session::kTokenKey), QStringLiteral("token-1"));
        LocalDb::set(QStringLiteral("server"), server);
        LocalDb::set(QStringLiteral("warehouse"), QStringLiteral("w1"));
        LocalDb::setJson(QStringLiteral("user"), Json::object({{"name", "Ama"}}));
        LocalDb::setJson(QStringLiteral("boot"), support::bootstrapFor("w1"));
        support::run(Session::I().load());
    }

    BackOfficeScreen* open() {
        m_nav = std::make_unique<ui::Navigator>();
        m_nav->setHome(new QWidget);
        m_nav->resize(1000, 700);
        m_nav->show();
        auto* screen = new BackOfficeScreen;
        (void)m_nav->push<bool>(screen);
        return screen;
    }

    void scriptPages() {
        const std::string root = m_server->url().toStdString();
        m_server->on(apiPath("app-login-code"),
                     HttpReply::data(Json::object({{"url", root + "/bo/home?code=1"}})));
        // The page names itself once it has drawn its second frame: the engine takes clicks on a
        // page only once it has drawn it, and a click before then is lost.
        m_server->on("/bo/home", page("<title>Back office</title></head><body>"
                                      "<a id='l' href='/bo/other' target='_blank' style='"
                                      "display:block;position:fixed;left:0;top:0;"
                                      "width:100%;height:100%'>other</a><script>"
                                      "requestAnimationFrame(() => requestAnimationFrame(() => "
                                      "{ document.title = 'Back office home'; }));</script></body>",
                                      true));
        m_server->on("/bo/other", page("<title>Other page</title></head><body></body>"));
        // A page of one account keeps a value in each of the browser's stores; the reading page
        // shows what it finds.
        m_server->on("/bo/keep", page(R"(</head><body><script>
            localStorage.setItem('kept', 'A');
            document.cookie = 'kept=A; Path=/; Max-Age=3600';
            var open = indexedDB.open('office', 1);
            open.onupgradeneeded = function () { open.result.createObjectStore('values'); };
            open.onsuccess = function () {
              var tx = open.result.transaction('values', 'readwrite');
              tx.objectStore('values').put('A', 'kept');
              tx.oncomplete = function () { document.title = 'kept'; };
            };
            </script></body>)"));
        m_server->on("/bo/read", page(R"(</head><body><script>
            function show(idb) {
              document.title = 'read local=' + (localStorage.getItem('kept') || '') +
                  ' idb=' + (idb || '') + ' cookie=' + document.cookie;
            }
            var open = indexedDB.open('office', 1);
            open.onupgradeneeded = function () { open.result.createObjectStore('values'); };
            open.onerror = function () { show('unreadable'); };
            open.onsuccess = function () {
              var get = open.result.transaction('values').objectStore('values').get('kept');
              get.onsuccess = function () { show(get.result); };
            };
            </script></body>)"));
        // The title names the read (the query) before the cookies it found.
        m_server->on("/bo/cookie", page("</head><body><script>document.title = (location.search ? "
                                        "location.search + ' ' : '') + 'cookie:' + document.cookie;"
                                        "</script></body>"));
    }

private Q_SLOTS:
    void initTestCase() {
        ui::installTheme();
        m_host = std::make_unique<plugintest::PluginHost>(std::vector<plugintest::Plugin>{
            {CORVANE_WEB_VIEW_PLUGIN_NAME, CorvaneWebViewPluginRegisterWithRegistrar}});
        QVERIFY(m_host->context());
        m_store = std::make_unique<support::FakeSecureStore>(*m_host->messenger());
        m_urls =
            std::make_unique<support::FakeChannel>(*m_host->messenger(), channels::kUrlLauncher);
        m_urls->on("launch", [this](const Json& args) {
            m_launched << QString::fromStdString(args["url"].get<std::string>());
            return Json(true);
        });
        corvane::AppContext* context = m_host->context();
        channels::setViewFactory(
            [context](const QString& type, int viewId, const Json& args, QWidget* parent) {
                return context->createPlatformView(type, viewId, args, parent);
            });
        BackOfficeScreen::watchSession();
    }

    void cleanup() {
        m_nav.reset();
        QVERIFY(support::quiet());
        Session::I().resetForTesting();
        m_server.reset();
    }

    void cleanupTestCase() {
        Session::I().setPlatform(nullptr);
        LocalDb::closeForTesting();
        paths::setAppSupportDir(QString());
        channels::setViewFactory({});
        m_urls.reset();
        m_store.reset();
        m_host.reset();
    }

    // First, while no environment exists in this run.
    void offlineShowsThePanelAndPreparesNothing() {
        m_server = std::make_unique<support::FakeServer>();
        const QString gone = m_server->url();
        m_server.reset();
        signIn(gone);
        BackOfficeScreen* screen = open();
        QTRY_VERIFY(screen->error().has_value());
        QCOMPARE(*screen->error(), QString::fromLatin1(BackOfficeScreen::kOffline));
        QCOMPARE(child<QLabel>(screen, "errorText")->text(),
                 QString::fromLatin1(BackOfficeScreen::kOffline));
        QVERIFY(child<QWidget>(screen, "errorPanel")->isVisibleTo(screen));
        QVERIFY(!screen->webView());
        QCOMPARE(BackOfficeScreen::environment(), 0);
        // Previous page before a view exists does nothing.
        QTest::mouseClick(child<QToolButton>(screen, "previousPage"), Qt::LeftButton);
        QVERIFY(!screen->webView());
    }

    // A reply without an address keeps the spinner; Reload before any view exists asks the
    // server again, and Open in browser without an address launches nothing.
    void aReplyWithoutAnAddressKeepsTheSpinner() {
        m_server = std::make_unique<support::FakeServer>();
        m_server->on(apiPath("app-login-code"), HttpReply::data(Json::object()));
        signIn(m_server->url());
        BackOfficeScreen* screen = open();
        QVERIFY(m_server->waitForRequests(apiPath("app-login-code"), 1));
        QVERIFY(support::quiet());
        QVERIFY(child<QWidget>(screen, "spinnerPanel")->isVisibleTo(screen));
        QVERIFY(child<QWidget>(screen, "progress")->isVisibleTo(screen));
        QVERIFY(!screen->error());
        QVERIFY(!screen->webView());
        QCOMPARE(BackOfficeScreen::environment(), 0);

        QTest::mouseClick(child<QToolButton>(screen, "reload"), Qt::LeftButton);
        QVERIFY(m_server->waitForRequests(apiPath("app-login-code"), 2));
        QTest::mouseClick(child<QToolButton>(screen, "openInBrowser"), Qt::LeftButton);
        QVERIFY(m_server->waitForRequests(apiPath("app-login-code"), 3));
        QVERIFY(support::quiet());
        QVERIFY(m_launched.isEmpty());
        QVERIFY(child<QWidget>(screen, "spinnerPanel")->isVisibleTo(screen));
        QVERIFY(!screen->webView());
    }

    void showsThePageSignedInAndKeepsPopupsInTheView() {
        m_server = std::make_unique<support::FakeServer>();
        scriptPages();
        support::SyncFixture::scriptEmptySyncOn(*m_server);
        signIn(m_server->url());
        BackOfficeScreen* screen = open();
        QTRY_VERIFY(screen->webView());
        QCOMPARE(m_server->requests(apiPath("app-login-code")).at(0).json().dump(),
                 std::string(R"({"to":"/admin/dashboard"})"));
        QCOMPARE(*screen->url(), m_server->url() + QStringLiteral("/bo/home?code=1"));
        // The environment keeps its data in a folder of this sign-in in the support folder's
        // "webview".
        QVERIFY(BackOfficeScreen::environment() != 0);
        QCOMPARE(BackOfficeScreen::storageRoot(), QDir(m_dir.path()).filePath("webview"));
        QCOMPARE(QFileInfo(BackOfficeScreen::dataFolder()).absolutePath(),
                 BackOfficeScreen::storageRoot());
        QVERIFY(QDir(BackOfficeScreen::dataFolder()).exists());
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(screen->webView()), QStringLiteral("Back office home"),
                                  kPageTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->loading(), kPageTimeoutMs);
        // A click on a link aimed at a new window opens it in this view.
        QWidget* input = screen->webView()->focusProxy();
        QVERIFY(input);
        QTest::mouseClick(input, Qt::LeftButton, {}, input->rect().center());
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(screen->webView()), QStringLiteral("Other page"),
                                  kPageTimeoutMs);
        QVERIFY(m_server->count("/bo/home") >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(!screen->loading(), kPageTimeoutMs);
        QVERIFY(!child<QWidget>(screen, "progress")->isVisibleTo(screen));

        // Back goes to the first page; Reload reloads it without a new address.
        QTest::mouseClick(child<QToolButton>(screen, "previousPage"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(screen->webView()), QStringLiteral("Back office home"),
                                  kPageTimeoutMs);
        const int homes = m_server->count("/bo/home");
        QTest::mouseClick(child<QToolButton>(screen, "reload"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->count("/bo/home") > homes, kPageTimeoutMs);
        QCOMPARE(m_server->count(apiPath("app-login-code")), 1);

        // Open in browser asks for a fresh address every time.
        QTest::mouseClick(child<QToolButton>(screen, "openInBrowser"), Qt::LeftButton);
        QTRY_COMPARE(m_launched.size(), 1);
        QCOMPARE(m_server->count(apiPath("app-login-code")), 2);
        QCOMPARE(m_launched.at(0), m_server->url() + QStringLiteral("/bo/home?code=1"));
        m_launched.clear();
    }

    void everyOpeningLetsGoOfTheViewBefore() {
        m_server = std::make_unique<support::FakeServer>();
        scriptPages();
        support::SyncFixture::scriptEmptySyncOn(*m_server);
        signIn(m_server->url());
        const int environment = BackOfficeScreen::environment();
        BackOfficeScreen* screen = open();
        QTRY_VERIFY(screen->webView());
        const int first = screen->viewId();
        // A later address that fails replaces the page with the panel; Try again opens anew.
        m_server->on(apiPath("app-login-code"), HttpReply::error(403, "Not for you."));
        QTest::mouseClick(child<QToolButton>(screen, "openInBrowser"), Qt::LeftButton);
        QTRY_COMPARE(screen->error().value_or(QString()), QStringLiteral("Not for you."));
        QVERIFY(child<QWidget>(screen, "errorPanel")->isVisibleTo(screen));
        scriptPages();
        QTest::mouseClick(child<QPushButton>(screen, "tryAgain"), Qt::LeftButton);
        QTRY_VERIFY(screen->viewId() != 0 && screen->viewId() != first);
        // The environment was prepared once in this run.
        QCOMPARE(BackOfficeScreen::environment(), environment);
        // The plug-in no longer knows the first view: it was let go of.
        channels::WebViews& views = Session::I().platform().webViews;
        QTRY_VERIFY(!succeeds(views.reload(first)));
        const int second = screen->viewId();
        QVERIFY(succeeds(views.reload(second)));
        // Closing the page lets go of its view too.
        m_nav->pop();
        QTRY_VERIFY(!succeeds(views.reload(second)));
    }

    // One owner's back office keeps values in local storage, IndexedDB and a cookie; the owner
    // signs out and another account signs in on the same till: its back office finds none of
    // them, and the first account's folder is gone once its page is.
    void storageDoesNotOutliveTheAccount() {
        m_server = std::make_unique<support::FakeServer>();
        scriptPages();
        support::SyncFixture::scriptEmptySyncOn(*m_server);
        const std::string root = m_server->url().toStdString();
        m_server->on(apiPath("app-login-code"),
                     HttpReply::data(Json::object({{"url", root + "/bo/keep?code=1"}})));
        signIn(m_server->url());
        BackOfficeScreen* screen = open();
        QTRY_VERIFY(screen->webView());
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(screen->webView()), QStringLiteral("kept"),
                                  kPageTimeoutMs);
        const QString first = BackOfficeScreen::dataFolder();
        QVERIFY(QDir(first).exists());
        // What the web view kept straight in "webview" before it had a folder per sign-in.
        const QString before = QDir(BackOfficeScreen::storageRoot()).filePath("Local Storage");
        QVERIFY(QDir().mkpath(before));
        QFile old(QDir(before).filePath("000003.log"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("kept=A");
        old.close();

        // Signing out leaves the till's pages, as the root view does.
        m_nav.reset();
        support::run(Session::I().signOut());
        QVERIFY(!Session::I().signedIn());
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(first).exists(), kPageTimeoutMs);

        Json user = Json::object();
        user["xid"] = "u2";
        user["name"] = "Kofi";
        user["email"] = "kofi@example.com";
        user["warehouse"] = Json::object({{"xid", "w1"}});
        m_server->on(apiPath("auth/login"),
                     HttpReply::data(Json::object({{"token", "token-2"}, {"user", user}})));
        m_server->on(apiPath("app-login-code"),
                     HttpReply::data(Json::object({{"url", root + "/bo/read?code=2"}})));
        const QString login = QStringLiteral("kofi@example.com");
        const QString password = QStringLiteral("secret");
        const QString till = QStringLiteral("Front desk");
        support::run(Session::I().signIn(login, password, till));
        QVERIFY(Session::I().signedIn());
        screen = open();
        QTRY_VERIFY(screen->webView());
        QTRY_VERIFY_WITH_TIMEOUT(titleOf(screen->webView()).startsWith(QStringLiteral("read ")),
                                 kPageTimeoutMs);
        QCOMPARE(titleOf(screen->webView()), QStringLiteral("read local= idb= cookie="));
        QVERIFY(BackOfficeScreen::dataFolder() != first);
        QTRY_VERIFY(!QDir(before).exists());
        QCOMPARE(QFileInfo(BackOfficeScreen::dataFolder()).absolutePath(),
                 BackOfficeScreen::storageRoot());
    }

    void signOutTakesTheCookiesWithIt_data() {
        QTest::addColumn<bool>("deleteAccount");
        QTest::newRow("sign-out") << false;
        QTest::newRow("account deleted") << true;
    }
    void signOutTakesTheCookiesWithIt() {
        QFETCH(bool, deleteAccount);
        m_server = std::make_unique<support::FakeServer>();
        scriptPages();
        support::SyncFixture::scriptEmptySyncOn(*m_server);
        signIn(m_server->url());
        BackOfficeScreen* screen = open();
        QTRY_VERIFY(screen->webView());
        QTRY_VERIFY_WITH_TIMEOUT(!titleOf(screen->webView()).isEmpty(), kPageTimeoutMs);
        channels::WebViews& views = Session::I().platform().webViews;
        const int view = screen->viewId();
        const QString cookiePage = m_server->url() + QStringLiteral("/bo/cookie");
        support::run(views.loadUrl(view, cookiePage));
        QTRY_COMPARE_WITH_TIMEOUT(titleOf(screen->webView()), QStringLiteral("cookie:bo=1"),
                                  kPageTimeoutMs);

        if (deleteAccount) {
            m_server->on(apiPath("delete-account"), HttpReply::data(Json::object()));
            support::run(Session::I().deleteAccount(QStringLiteral("DELETE")));
        } else {
            support::run(Session::I().signOut());
        }
        QVERIFY(!Session::I().signedIn());
        // The clearing runs on from the session's notification; then the cookie is gone. The
        // engine empties its cookie store on a thread of its own after the plug-in has
        // answered, and may still be moving the page meanwhile (a load can be dropped): the
        // page is read again until a read shows, and finds no cookie. A read asked again stops
        // the one before it, so each waits twice as long as the one before: on a loaded machine
        // a page can take longer than the first wait to show.
        QVERIFY(support::quiet());
        QElapsedTimer reading;
        reading.start();
        bool gone = false;
        QString seen;
        int wait = kReadAgainMs;
        for (int n = 1; !gone && reading.elapsed() < kPageTimeoutMs; ++n, wait *= 2) {
            const QString read = QStringLiteral("?read=%1 ").arg(n);
            support::run(views.loadUrl(view, cookiePage + read.trimmed()));
            if (QTest::qWaitFor([&] { return titleOf(screen->webView()).startsWith(read); }, wait))
                gone = titleOf(screen->webView()) == read + QStringLiteral("cookie:");
            seen = titleOf(screen->webView());
        }
        QVERIFY2(gone, qPrintable(QStringLiteral("the last read showed: ") + seen));
    }
};

QTEST_MAIN(BackOfficeTest)
#include "test_back_office.moc"
