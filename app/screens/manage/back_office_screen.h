#pragma once
// The server's web back office inside the program, already signed in: the server hands out a
// signed-in address of the page, which loads in an embedded web view. Going back a page,
// reloading, and opening a freshly signed-in address in the browser.

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QStackedWidget;

class BackOfficeScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kOffline =
        "The back office needs internet. Check the connection and try again.";
    static constexpr const char* kStartPath = "/admin/dashboard";

    explicit BackOfficeScreen(QString startPath = QString::fromLatin1(kStartPath),
                              QWidget* parent = nullptr);
    ~BackOfficeScreen() override;

    const QString& startPath() const { return m_startPath; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& url() const { return m_url; }
    bool loading() const { return m_loading; }
    // The web view shown, or nothing before it exists.
    QWidget* webView() const { return m_view; }
    // The plug-in's id of the web view shown; 0 for none.
    int viewId() const { return m_controller; }

    // The web view environment of this sign-in, prepared at its first opening that got an
    // address (0 before).
    static int environment();
    // The folder "webview" in the application-support folder, which holds one folder per
    // sign-in.
    static QString storageRoot();
    // The folder under storageRoot() the web view keeps this sign-in's cookies, storage and
    // cache in; named at the first call of a sign-in.
    static QString dataFolder();
    // From now on, a session that signs out (or deletes the account) takes everything the
    // back office's pages kept with it. Idempotent.
    static void watchSession();
    // Lets go of this sign-in's environment (its folder goes once no page uses it) and removes
    // what earlier sign-ins left.
    static QCoro::Task<void> clearBrowsingData();

Q_SIGNALS:
    // The state changed: an error, a view, the loading state (for tests).
    void stateChanged();

private:
    QCoro::Task<std::optional<QString>> signedInUrl();
    QCoro::Task<void> open();
    QCoro::Task<void> back();
    QCoro::Task<void> reload();
    QCoro::Task<void> openInBrowser();
    // Lets go of the web view shown and its listener.
    void dispose();
    void refresh();

    QString m_startPath;
    int m_controller = 0;  // the view id of the web view shown; 0 for none
    std::optional<QString> m_error;
    std::optional<QString> m_url;
    bool m_loading = true;
    int m_opening = 0;

    QProgressBar* m_progress = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_errorPanel = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_spinnerPanel = nullptr;
    QWidget* m_viewPanel = nullptr;
    QPointer<QWidget> m_view;
};
