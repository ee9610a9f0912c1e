#include "screens/manage/back_office_screen.h"

#include "core/api.h"
#include "core/channels.h"
#include "core/paths.h"
#include "core/session.h"
#include "screens/manage/row_values.h"
#include "ui/icons.h"
#include "ui/page_bar.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

using manage::Json;

constexpr int kProgressHeight = 2;
constexpr int kCloudIconSize = 56;

QString str(const char* text) {
    return QString::fromUtf8(text);
}

// The environment is prepared once per run: the first opening that gets an address does it.
int& environmentId() {
    static int id = 0;
    return id;
}

bool holdsSignIn() {
    const Session& s = Session::I();
    return s.signedIn() || s.reauthenticating();
}

QCoro::Task<void> clearDetached() {
    try {
        co_await BackOfficeScreen::clearBrowsingData();
    } catch (...) {
        // Nothing may cross the event loop; the next sign-out tries again.
    }
}

}  // namespace

BackOfficeScreen::BackOfficeScreen(QString startPath, QWidget* parent)
    : QWidget(parent), m_startPath(std::move(startPath)) {
    setObjectName(QStringLiteral("backOfficeScreen"));
    setProperty("page", true);
    setAttribute(Qt::WA_StyledBackground, true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new ui::PageBar(str("Back office"), this);
    QFont bold = bar->titleLabel()->font();
    bold.setBold(true);
    bar->titleLabel()->setFont(bold);
    QToolButton* previous = bar->addAction(QStringLiteral("arrow-left"), str("Previous page"));
    previous->setObjectName(QStringLiteral("previousPage"));
    connect(previous, &QToolButton::clicked, this, [this] { back(); });
    QToolButton* reloadButton = bar->addAction(QStringLiteral("refresh"), str("Reload"));
    reloadButton->setObjectName(QStringLiteral("reload"));
    connect(reloadButton, &QToolButton::clicked, this, [this] { reload(); });
    QToolButton* browser = bar->addAction(QStringLiteral("open-in-new"), str("Open in browser"));
    browser->setObjectName(QStringLiteral("openInBrowser"));
    connect(browser, &QToolButton::clicked, this, [this] {
        m_url.reset();
        openInBrowser();
    });
    outer->addWidget(bar);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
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
    m_errorText->setObjectName(QStringLiteral("errorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    ui::setRole(m_errorText, ui::TextRole::Body);
    errorColumn->addWidget(m_errorText);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* tryAgain = new QPushButton(str("Try again"), m_errorPanel);
    tryAgain->setObjectName(QStringLiteral("tryAgain"));
    ui::setRole(tryAgain, ui::ButtonRole::Filled);
    connect(tryAgain, &QPushButton::clicked, this, [this] { open(); });
    auto* inBrowser = new QPushButton(str("Open in browser"), m_errorPanel);
    inBrowser->setObjectName(QStringLiteral("errorOpenInBrowser"));
    ui::setRole(inBrowser, ui::ButtonRole::Outlined);
    connect(inBrowser, &QPushButton::clicked, this, [this] {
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
    auto* viewColumn = new QVBoxLayout(m_viewPanel);
    viewColumn->setContentsMargins(0, 0, 0, 0);
    m_body->addWidget(m_viewPanel);

    refresh();
    open();
}

BackOfficeScreen::~BackOfficeScreen() {
    dispose();
}

int BackOfficeScreen::environment() {
    return environmentId();
}

QString BackOfficeScreen::dataFolder() {
    return QDir(paths::appSupportDir()).filePath(QStringLiteral("webview"));
}

void BackOfficeScreen::watchSession() {
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    static bool wasSignedIn = holdsSignIn();
    QObject::connect(&Session::I(), &Session::changed, QCoreApplication::instance(), [] {
        const bool now = holdsSignIn();
        if (wasSignedIn && !now)
            clearDetached();
        wasSignedIn = now;
    });
}

QCoro::Task<void> BackOfficeScreen::clearBrowsingData() {
    if (environmentId() != 0) {
        // The browser holds the folder open: it clears what it keeps itself.
        co_await Session::I().platform().webViews.clearData(environmentId());
        co_return;
    }
    // Not opened in this run: what earlier runs kept is only on disk.
    QDir folder(dataFolder());
    if (folder.exists())
        folder.removeRecursively();
}

void BackOfficeScreen::dispose() {
    if (m_controller == 0)
        return;
    const int id = m_controller;
    m_controller = 0;
    channels::WebViews::unlisten(id);
    if (m_view)
        m_view->hide();
    // The plug-in lets go of the view's browser page; its widget goes with this page.
    [](int viewId) -> QCoro::Task<void> {
        try {
            co_await Session::I().platform().webViews.close(viewId);
        } catch (...) {
        }
    }(id);
}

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
            m_error = e.offline() ? str(kOffline) : e.message();
            refresh();
        }
        co_return std::nullopt;
    }
}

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
                const int id = co_await views.createEnvironment(dataFolder());
                if (id == 0)
                    throw std::runtime_error("the web view environment could not be prepared");
                environmentId() = id;
            }
            if (!self || mine != m_opening)
                co_return;
            // A new opening lets go of the view before it and its listener first.
            dispose();
            const int viewId = channels::WebViews::nextViewId();
            QWidget* view = channels::WebViews::createView(viewId, environmentId(), m_viewPanel);
            if (!view)
                throw std::runtime_error("the web view could not be made");
            m_controller = viewId;
            m_view = view;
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
            m_error = str("Could not open the back office inside the app (") +
                      QString::fromUtf8(e.what()) + str(").");
            refresh();
        }
    } catch (...) {
        // Failures outside the server's while asking for the address: the spinner stays.
    }
}

QCoro::Task<void> BackOfficeScreen::back() {
    if (m_controller == 0)
        co_return;
    try {
        co_await Session::I().platform().webViews.goBack(m_controller);
    } catch (...) {
    }
}

QCoro::Task<void> BackOfficeScreen::reload() {
    if (m_controller == 0) {
        open();
        co_return;
    }
    try {
        co_await Session::I().platform().webViews.reload(m_controller);
    } catch (...) {
    }
}

QCoro::Task<void> BackOfficeScreen::openInBrowser() {
    QPointer<BackOfficeScreen> self(this);
    try {
        std::optional<QString> address = m_url;
        if (!address)
            address = co_await signedInUrl();
        if (!self || !address)
            co_return;
        co_await Session::I().platform().urlLauncher.launch(*address);
    } catch (...) {
        // The launch's result is not shown.
    }
}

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
    Q_EMIT stateChanged();
}
