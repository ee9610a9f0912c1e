#pragma once
// The application's entry point, the root view and the start-up error screen.

#include <corvane/engine_app.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// The application's entry point, run by the engine on its UI thread.
extern "C" __attribute__((visibility("default"))) void corvane_main(corvane::AppContext* context);

// The root view: the sign-in screen while no token or no branch is known, the till otherwise.
// It swaps screens only when the signed-in state flips, never on other notifications, so an
// open sale or half-typed text is never thrown away.
namespace ui {
class Navigator;
}

class ZelTillApp : public QWidget {
    Q_OBJECT
public:
    explicit ZelTillApp(QWidget* parent = nullptr);
    // The screen shown now (a LoginScreen or a TillScreen).
    QWidget* screen() const { return m_screen; }
    // The page stack whose first page is the screen.
    ui::Navigator* navigator() const { return m_navigator; }

private:
    void sessionChanged();
    void follow();
    // Tells the cashier, once, what a recovery of the local file found.
    void tellRecovery();

    QPointer<QWidget> m_screen;
    ui::Navigator* m_navigator = nullptr;
    bool m_showsTill = false;
    bool m_followPending = false;
};

// Shown instead of the application when start-up fails.
class StartupError : public QWidget {
    Q_OBJECT
public:
    StartupError(const QString& message, const std::optional<QString>& logPath,
                 QWidget* parent = nullptr);
};

// Shown while the start recovers a damaged local file: what happens and how far it is.
class RecoveryProgress : public QWidget {
    Q_OBJECT
public:
    explicit RecoveryProgress(QWidget* parent = nullptr);
    void setProgress(int done, int total);

private:
    class QProgressBar* m_bar = nullptr;
};

// Appends one entry (local time, error, stack trace) to startup-error.log in the
// application-support folder; yields the log's path, or nothing when writing failed.
std::optional<QString> writeStartupLog(const QString& error, const QString& stackTrace);

// Loads the session, then puts the root view (or the start-up error screen) into the engine's
// view. Never throws.
QCoro::Task<void> startApplication(corvane::AppContext* context);
