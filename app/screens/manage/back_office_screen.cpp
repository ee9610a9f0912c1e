/*
 * Shows the web back office inside the app, already signed in. open() fetches a sign-in address
 * from the server, prepares a web view environment if there is none, and loads the address in a
 * new view; m_controller holds that view's id, with 0 for none. The environment and its data
 * folder are shared by the pages of one sign-in and not owned by a page. watchSession() lets go of
 * them when the sign-in ends, while dispose() closes only a page's own view. refresh() turns the
 * state into one of three panels: error, spinner or view.
 */
#include "screens/manage/back_office_screen.h"

#include "core/channels.h"
#include "core/failures.h"
#include "core/net/api.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/utf8_text.h"
#include "screens/manage/row_values.h"
#include "ui/icons.h"
#include "ui/page_bar.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

using manage::Json;

constexpr int kProgressHeight = 2;
constexpr int kCloudIconSize = 56;

// The environment of this sign-in, prepared at its first opening that gets an address, and
// the folder it keeps its data in.
int& environmentId() {
    // 0 means that no environment is ready. Being static, the id outlives the pages, so a page
    // opened later reuses the environment. It is set and cleared together with
    // environmentFolder().
    static int id = 0;
    return id;
}

QString& environmentFolder() {
    static QString folder;
    return folder;
}

// Folders of environments let go of in this run: the web view removes each once no page uses
// it, and nothing else touches them meanwhile.
QSet<QString>& retiredFolders() {
    // Paths are compared as strings, so whatever is inserted or looked up has to go through
    // QDir::cleanPath first.
    static QSet<QString> folders;
    return folders;
}

// The key-value entry naming this sign-in's folder; sign-out empties the table, so the next
// account gets a folder of its own.
const QString kFolderKey = QStringLiteral("webview_profile");

// A name made by dataFolder(): letters and digits only, so that it stays one folder under the
// storage root whatever the table holds.
bool folderName(const QString& name) {
    // The 32 hex digits dataFolder() makes pass. "..", "a/b" or a name with capitals fails, and
    // dataFolder() then makes a new name.
    if (name.isEmpty() || name.size() > 64)
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    });
}

// A session that is signing in again still counts, so watchSession() does not clear the browsing
// data during it.
bool holdsSignIn() {
    const Session& s = Session::I();
    return s.signedIn() || s.reauthenticating();
}

// Removes what earlier sign-ins (and earlier runs) left under the storage root, but for keep
// and the folders the web view is still letting go of; off the UI thread.
void removeUnused(const QString& keep) {
    const QString root = BackOfficeScreen::storageRoot();
    // The set is copied on the calling thread, and the worker gets its own copy, so the shared one
    // is never read from the pool.
    QSet<QString> spared = retiredFolders();
    if (!keep.isEmpty())
        spared.insert(QDir::cleanPath(keep));
    QThreadPool::globalInstance()->start([root, spared] {
        // Hidden and system entries are left out of a listing unless asked for. NoDotAndDotDot
        // matters most: without it the loop would reach the root itself and its parent.
        const QFileInfoList entries = QDir(root).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QFileInfo& entry : entries) {
            const QString path = QDir::cleanPath(entry.absoluteFilePath());
            if (spared.contains(path))
                continue;
            // A link to a folder is removed as a link; descending into it would delete files
            // outside the storage root.
            if (entry.isDir() && !entry.isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    });
}

// For the signal handler in watchSession(), which cannot await: it drops this task, so exceptions
// have to end here.
QCoro::Task<void> clearDetached() {
    try {
        co_await BackOfficeScreen::clearBrowsingData();
    } catch (...) {
        // Nothing may cross the event loop; the next opening removes what is left.
        logLetGo("clearing the back office's browsing data");
    }
}

}  // namespace

// Builds the bar and the three panels, then starts the first opening by itself; the creator has
// nothing more to call. The panels must exist before refresh(), which switches between them.
BackOfficeScreen::BackOfficeScreen(QString startPath, QWidget* parent)
    : QWidget(parent), m_startPath(std::move(startPath)) {
    setObjectName(QStringLiteral("backOfficeScreen"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new ui::PageBar(utf8Text("Back office"), this);
    QFont bold = bar->titleLabel()->font();
    bold.setBold(true);
    bar->titleLabel()->setFont(bold);
    QToolButton* previous = bar->addAction(QStringLiteral("arrow-left"), utf8Text("Previous page"));
    previous->setObjectName(QStringLiteral("previousPage"));
    connect(previous, &QToolButton::clicked, this, [this] { back(); });
    QToolButton* reloadButton = bar->addAction(QStringLiteral("refresh"), utf8Text("Reload"));
    reloadButton->setObjectName(QStringLiteral("reload"));
    connect(reloadButton, &QToolButton::clicked, this, [this] { reload(); });
    QToolButton* browser =
        bar->addAction(QStringLiteral("open-in-new"), utf8Text("Open in browser"));
    browser->setObjectName(QStringLiteral("openInBrowser"));
    connect(browser, &QToolButton::clicked, this, [this] {
        // Forgetting the address makes openInBrowser() ask for a new one, so the browser is not
        // handed the address the embedded view was loaded with.
        m_url.reset();
        openInBrowser();
    });
    outer->addWidget(bar);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    // An empty range makes the bar show activity without a percentage, since the view reports only
    // whether it is loading.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(kProgressHeight);
    outer->addWidget(m_progress);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("body"));
    outer->addWidget(m_body, 1);

    m_errorPanel = new QWidget(m_body);
    m_errorPanel->setObjectName(QStringLiteral("errorPanel"));
    auto* errorColumn = new QVBoxLayout(m_errorPanel);
    errorColumn->addStretch(1);
    auto* cloud = new QLabel(m_errorPanel);
    cloud->setObjectName(QStringLiteral("cloudOff"));
    cloud->setPixmap(ui::iconPixmap(QStringLiteral("cloud-outline-off"), kCloudIconSize, ui::kMuted,
                                    devicePixelRatioF()));
    cloud->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(cloud);
    m_errorText = new QLabel(m_errorPanel);
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    ui::setRole(m_errorText, ui::TextRole::Body);
    errorColumn->addWidget(m_errorText);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* tryAgain = new QPushButton(utf8Text("Try again"), m_errorPanel);
    tryAgain->setObjectName(QStringLiteral("tryAgain"));
    ui::setRole(tryAgain, ui::ButtonRole::Filled);
    connect(tryAgain, &QPushButton::clicked, this, [this] { open(); });
    auto* inBrowser = new QPushButton(utf8Text("Open in browser"), m_errorPanel);
    inBrowser->setObjectName(QStringLiteral("errorOpenInBrowser"));
    ui::setRole(inBrowser, ui::ButtonRole::Outlined);
    connect(inBrowser, &QPushButton::clicked, this, [this] {
        // As with the button in the bar, the browser gets an address of its own.
        m_url.reset();
        openInBrowser();
    });
    buttons->addWidget(tryAgain);
    buttons->addWidget(inBrowser);
    buttons->addStretch(1);
    errorColumn->addLayout(buttons);
    errorColumn->addStretch(1);
    m_body->addWidget(m_errorPanel);

    m_spinnerPanel = new QWidget(m_body);
    m_spinnerPanel->setObjectName(QStringLiteral("spinnerPanel"));
    auto* spinnerColumn = new QVBoxLayout(m_spinnerPanel);
    spinnerColumn->addWidget(new ui::Spinner(m_spinnerPanel, 32), 0, Qt::AlignCenter);
    m_body->addWidget(m_spinnerPanel);

    m_viewPanel = new QWidget(m_body);
    m_viewPanel->setObjectName(QStringLiteral("viewPanel"));
    // Holds no view until open() adds one, and refresh() does not show this panel before that.
    auto* viewColumn = new QVBoxLayout(m_viewPanel);
    viewColumn->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_viewPanel);

    refresh();
    open();
}

BackOfficeScreen::~BackOfficeScreen() {
    // Stops the listener and starts closing the view. The closing coroutine uses nothing of this
    // page, so it may finish after the page is gone.
    dispose();
}

int BackOfficeScreen::environment() {
    return environmentId();
}

QString BackOfficeScreen::storageRoot() {
    // removeUnused() deletes whatever lies here and is not spared, so nothing else may be stored
    // in this folder.
    return QDir(paths::appSupportDir()).filePath(QStringLiteral("webview"));
}

QString BackOfficeScreen::dataFolder() {
    // While an environment is ready its own folder counts, not the table, which sign-out may have
    // emptied already.
    if (environmentId() != 0)
        return environmentFolder();
    std::optional<QString> name = LocalDb::get(kFolderKey);
    // A folder let go of is never taken up again, even where the table kept its name.
    if (!name || !folderName(*name) ||
        retiredFolders().contains(QDir::cleanPath(QDir(storageRoot()).filePath(*name)))) {
        // Id128 gives 32 hex digits without braces or dashes, a form folderName() accepts when the
        // name is read back.
        name = QUuid::createUuid().toString(QUuid::Id128);
        LocalDb::set(kFolderKey, name);
    }
    return QDir(storageRoot()).filePath(*name);
}

void BackOfficeScreen::watchSession() {
    // Connects once per run, however often it is called. The application object is the context, so
    // the connection does not end with a page.
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    // Takes the state at the first call as the starting point, so a sign-out is noticed only if it
    // comes after that call.
    static bool wasSignedIn = holdsSignIn();
    QObject::connect(&Session::I(), &Session::changed, QCoreApplication::instance(), [] {
        const bool now = holdsSignIn();
        // Acts on the change from signed in to signed out, or when an environment is still there
        // without a sign-in. Further signals while signed out do nothing: wasSignedIn is false by
        // then, and clearBrowsingData() has set the id to 0 before its first await.
        if (!now && (wasSignedIn || environmentId() != 0))
            clearDetached();
        wasSignedIn = now;
    });
}

// Retires the folder and clears the shared id before awaiting, so an opening that starts meanwhile
// prepares a new environment and does not join the one being removed. Failures of the removal
// reach the caller.
QCoro::Task<void> BackOfficeScreen::clearBrowsingData() {
    const int id = environmentId();
    if (id != 0) {
        // The browser holds the folder open: it removes it once no page uses it.
        retiredFolders().insert(QDir::cleanPath(environmentFolder()));
        environmentId() = 0;
        environmentFolder().clear();
    }
    // Must follow the insertion above, or the folder the browser still holds open would be deleted
    // with the rest. Without an environment there is nothing to retire and all but earlier retired
    // folders go.
    removeUnused(QString());
    if (id != 0)
        co_await Session::I().platform().webViews.removeEnvironment(id);
}

void BackOfficeScreen::dispose() {
    if (m_controller == 0)
        return;
    const int id = m_controller;
    // Cleared first, so a second call returns at once and a late loading report no longer matches
    // this view.
    m_controller = 0;
    channels::WebViews::unlisten(id);
    if (m_view)
        m_view->hide();
    // The plug-in lets go of the view's browser page; its widget goes with this page.
    [](int viewId) -> QCoro::Task<void> {
        // The id comes in as a parameter because the coroutine frame keeps parameters. A capture
        // would belong to the temporary lambda, which is gone once the statement ends, possibly
        // before the close is done.
        try {
            co_await Session::I().platform().webViews.close(viewId);
        } catch (...) {
            logLetGo("closing the back office's view");
        }
    }(id);
}

// Asks the server for an address that signs in and leads to m_startPath. After an ApiError it
// returns nothing, with the message already on the page if that still exists. A reply without a
// text "url" gives nothing and no message. Other exceptions pass to the caller.
QCoro::Task<std::optional<QString>> BackOfficeScreen::signedInUrl() {
    QPointer<BackOfficeScreen> self(this);
    Json body = Json::object();
    body["to"] = m_startPath.toStdString();
    const QString path = QStringLiteral("app-login-code");
    try {
        const Json reply = co_await Session::I().api().post(path, body);
        if (reply.is_object() && reply.contains("url") && reply["url"].is_string())
            co_return QString::fromStdString(reply["url"].get<std::string>());
        co_return std::nullopt;
    } catch (const ApiError& e) {
        if (self) {
            m_error = e.offline() ? utf8Text(kOffline) : e.message();
            refresh();
        }
        co_return std::nullopt;
    }
}

// Numbers each opening so that only the newest goes on. If the first waits with number 1 and "Try
// again" starts number 2, the first finds 1 != 2 when it resumes and leaves without touching the
// view.
QCoro::Task<void> BackOfficeScreen::open() {
    QPointer<BackOfficeScreen> self(this);
    const int mine = ++m_opening;
    try {
        m_error.reset();
        m_loading = true;
        refresh();
        const std::optional<QString> address = co_await signedInUrl();
        if (!self || !address || mine != m_opening)
            co_return;
        m_url = address;
        try {
            channels::WebViews& views = Session::I().platform().webViews;
            if (environmentId() == 0) {
                const QString folder = dataFolder();
                // Runs before the environment is made and spares its folder, so data left by
                // earlier sign-ins goes while this one's is kept.
                removeUnused(folder);
                const int id = co_await views.createEnvironment(folder);
                if (id == 0)
                    throw std::runtime_error("the web view environment could not be prepared");
                // Recorded only after success: a failure leaves the id at 0, and the next opening
                // tries again. It is recorded even if this page has gone, since the next page can
                // use it.
                environmentId() = id;
                environmentFolder() = folder;
            }
            if (!self || mine != m_opening)
                co_return;
            // A new opening lets go of the view before it and its listener first.
            dispose();
            // Each view gets a new id, which lets the listener below tell its own view from one
            // that replaced it.
            const int viewId = channels::WebViews::nextViewId();
            QWidget* view = channels::WebViews::createView(viewId, environmentId(), m_viewPanel);
            if (!view)
                throw std::runtime_error("the web view could not be made");
            // Set before loading starts, because the listener ignores reports whose id is not
            // m_controller.
            m_controller = viewId;
            m_view = view;
            // Stays hidden until refresh() shows it together with its panel.
            view->hide();
            m_viewPanel->layout()->addWidget(view);
            QPointer<BackOfficeScreen> page(this);
            views.listen(viewId, [page, viewId](bool loading) {
                if (!page || page->m_controller != viewId)
                    return;
                page->m_loading = loading;
                page->refresh();
            });
            co_await views.loadUrl(viewId, *address);
            if (!self)
                co_return;
            refresh();
        } catch (const std::exception& e) {
            if (!self)
                co_return;
            // The reason goes in brackets, as in "(the web view could not be made)." The panel's
            // browser button remains as another way in.
            m_error = utf8Text("Could not open the back office inside the app (") +
                      QString::fromUtf8(e.what()) + utf8Text(").");
            refresh();
        }
    } catch (...) {
        // Failures outside the server's while asking for the address: the spinner stays.
        logLetGo("opening the back office");
    }
}

// Does nothing without a view; a failure is logged and the page stays as it is.
QCoro::Task<void> BackOfficeScreen::back() {
    if (m_controller == 0)
        co_return;
    try {
        co_await Session::I().platform().webViews.goBack(m_controller);
    } catch (...) {
        logLetGo("going back in the back office");
    }
}

QCoro::Task<void> BackOfficeScreen::reload() {
    // Without a view there is nothing to reload, so this starts a whole new opening with a new
    // address.
    if (m_controller == 0) {
        open();
        co_return;
    }
    try {
        co_await Session::I().platform().webViews.reload(m_controller);
    } catch (...) {
        logLetGo("reloading the back office");
    }
}

QCoro::Task<void> BackOfficeScreen::openInBrowser() {
    QPointer<BackOfficeScreen> self(this);
    try {
        // An address still held is used as it is. The page's two browser buttons reset m_url
        // first, so a click on either always asks the server.
        std::optional<QString> address = m_url;
        if (!address)
            address = co_await signedInUrl();
        // If the server refused, signedInUrl() has already put its message on the page.
        if (!self || !address)
            co_return;
        co_await Session::I().platform().urlLauncher.launch(*address);
    } catch (...) {
        // The launch's result is not shown.
        logLetGo("opening the back office in the browser");
    }
}

// An error comes before the spinner, and the spinner before the view. The bar needs the test for
// an error too: after a refused address m_loading is still true from open(), and the bar would
// otherwise keep running above the error.
void BackOfficeScreen::refresh() {
    m_progress->setVisible(m_loading && !m_error);
    m_errorText->setText(m_error.value_or(QString()));
    if (m_error) {
        m_body->setCurrentWidget(m_errorPanel);
    } else if (m_controller == 0 || !m_view) {
        m_body->setCurrentWidget(m_spinnerPanel);
    } else {
        m_view->show();
        m_body->setCurrentWidget(m_viewPanel);
    }
    // Sent after each call, even when nothing changed.
    Q_EMIT stateChanged();
}
