#include "main.h"

#include "core/clock.h"
#include "core/failures.h"
#include "core/session/instance_guard.h"
#include "core/session/session.h"
#include "core/stack_trace.h"
#include "core/store/paths.h"
#include "screens/login_screen.h"
#include "screens/manage/back_office_screen.h"
#include "screens/till/till_screen.h"
#include "ui/navigator.h"
#include "ui/popup.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace {

QPixmap errorIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::kBrand);
    p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    p.setPen(QPen(ui::kOnBrand, size / 10.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(size / 2.0, size * 0.25), QPointF(size / 2.0, size * 0.58));
    p.drawPoint(QPointF(size / 2.0, size * 0.74));
    return pixmap;
}

// Fonts may be sized in points or in pixels.
void scaleFont(QWidget* w, double factor, bool bold) {
    QFont f = w->font();
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * factor);
    else if (f.pixelSize() > 0)
        f.setPixelSize(qRound(f.pixelSize() * factor));
    f.setBold(bold);
    w->setFont(f);
}

QLabel* centred(const QString& text, QWidget* parent, bool selectable) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// ---- Root view ----

ZelTillApp::ZelTillApp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appRoot"));
    setWindowTitle(QStringLiteral("Corvane"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    ui::applyTheme(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_showsTill = Session::I().signedIn();
    // Pages pushed over the screen (settings, manage, tools) live in the navigator above it.
    m_navigator = new ui::Navigator(this);
    layout->addWidget(m_navigator);
    m_screen = m_showsTill ? static_cast<QWidget*>(new TillScreen(m_navigator))
                           : new LoginScreen(m_navigator);
    m_navigator->setHome(m_screen);
    // Focus given to the root view goes to the page shown, and on to the control it chose.
    setFocusProxy(m_navigator);
    connect(&Session::I(), &Session::changed, this, &ZelTillApp::sessionChanged);
    connect(&Session::I(), &Session::recovered, this, &ZelTillApp::tellRecovery);
    // Once the window shows: the dialog goes over the page.
    QTimer::singleShot(0, this, &ZelTillApp::tellRecovery);
}

void ZelTillApp::tellRecovery() {
    const std::optional<QString> note = Session::I().recoveryNote();
    if (!note)
        return;
    Session::I().dismissRecoveryNote();
    auto* dialog = new ui::Dialog(this, QStringLiteral("Sales file recovered"));
    dialog->setObjectName(QStringLiteral("recoveryNote"));
    auto* text = new QLabel(*note);
    text->setObjectName(QStringLiteral("recoveryText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    dialog->content()->addWidget(text);
    dialog->setContentWidth(520);
    dialog->addButton(QStringLiteral("OK"), ui::ButtonRole::Filled, std::nullopt);
    dialog->open();
}

namespace {

// While a re-authentication has set the expired token aside the till stays: only a session
// that is really signed out goes back to the sign-in page.
bool holdsSignIn() {
    const Session& s = Session::I();
    return s.signedIn() || s.reauthenticating();
}

}  // namespace

void ZelTillApp::sessionChanged() {
    if (holdsSignIn() == m_showsTill || m_followPending)
        return;
    // Not inside the notification: the screen being replaced may be the one notifying.
    m_followPending = true;
    QTimer::singleShot(0, this, &ZelTillApp::follow);
}

void ZelTillApp::follow() {
    m_followPending = false;
    const bool signedIn = holdsSignIn();
    if (signedIn == m_showsTill)
        return;
    m_showsTill = signedIn;
    QWidget* next = signedIn ? static_cast<QWidget*>(new TillScreen(m_navigator))
                             : new LoginScreen(m_navigator);
    // Pops every page above the old screen and deletes it.
    m_navigator->setHome(next);
    m_screen = next;
    next->show();
}

// ---- Start-up error screen ----

StartupError::StartupError(const QString& message, const std::optional<QString>& logPath,
                           QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("startupError"));
    setWindowTitle(QStringLiteral("Corvane"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(12);
    outer->addLayout(column);
    outer->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(errorIcon(64));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    QLabel* heading = centred(QStringLiteral("Corvane could not start"), this, false);
    heading->setObjectName(QStringLiteral("heading"));
    scaleFont(heading, 1.6, true);
    column->addWidget(heading);

    QLabel* text = centred(message, this, true);
    text->setObjectName(QStringLiteral("message"));
    column->addWidget(text);

    if (logPath) {
        QLabel* where = centred(QStringLiteral("Details saved in ") + *logPath, this, true);
        where->setObjectName(QStringLiteral("logPath"));
        scaleFont(where, 0.85, false);
        column->addWidget(where);
    }
    QLabel* support = centred(QStringLiteral("Please send this to Corvane support."), this, false);
    support->setObjectName(QStringLiteral("support"));
    column->addWidget(support);
}

RecoveryProgress::RecoveryProgress(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("recoveryProgress"));
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    QLabel* heading = centred(QStringLiteral("Recovering this till's sales"), this, false);
    scaleFont(heading, 1.4, true);
    outer->addWidget(heading);
    outer->addWidget(centred(QStringLiteral("The sales file is damaged. Corvane keeps it aside "
                                            "and copies what it still holds into a new one, "
                                            "the sales not yet sent first. Please wait."),
                             this, false));
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("recoveryBar"));
    m_bar->setRange(0, 0);
    outer->addWidget(m_bar);
    outer->addStretch(1);
}

void RecoveryProgress::setProgress(int done, int total) {
    if (total <= 0) {
        m_bar->setRange(0, 0);
        return;
    }
    m_bar->setRange(0, total);
    m_bar->setValue(std::min(done, total));
}

std::optional<QString> writeStartupLog(const QString& error, const QString& stackTrace) {
    try {
        const QString dir = paths::appSupportDir();
        if (dir.isEmpty())
            return std::nullopt;
        const QString path = QDir(dir).filePath(QStringLiteral("startup-error.log"));
        paths::keepPrivate(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return std::nullopt;
        // Qt keeps milliseconds only, so the microsecond digits never apply.
        const QString when = Clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const QByteArray entry =
            (when + QLatin1Char('\n') + error + QLatin1Char('\n') + stackTrace + QLatin1Char('\n'))
                .toUtf8();
        if (file.write(entry) != entry.size() || !file.flush())
            return std::nullopt;
        return QFileInfo(file).absoluteFilePath();
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

const char* const kNotAnswering =
    "Corvane is already open for this user but does not answer. Close it (or restart the "
    "computer), then start Corvane again.";
// %1 is the folder.
const char* const kCannotWrite =
    "Corvane cannot write to its folder %1. Make sure the folder exists and that you may "
    "change it, then start Corvane again.";

// The lock of this run. It lives as long as the application object, which deletes it.
QPointer<InstanceGuard>& runGuard() {
    static QPointer<InstanceGuard> guard;
    return guard;
}

// Brings the window that holds root to the front, restored when it was minimised.
void bringToFront(QWidget* root) {
    QWidget* window = root->window();
    if (!window->isVisible())
        return;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
}

// A later start on a profile where a till runs: its arguments go to that till, and this start
// ends as though its window had been closed, before it was ever shown.
QCoro::Task<void> handOver(corvane::AppContext* context, QPointer<InstanceGuard> guard) {
    const bool taken = guard && co_await guard->handOver(context->arguments());
    if (!taken) {
        context->setRootWidget(new StartupError(QString::fromLatin1(kNotAnswering), std::nullopt));
        co_return;
    }
    auto* nothing = new QWidget;
    context->setRootWidget(nothing);
    // The view and the engine go with the window: nothing here may use the context after.
    nothing->window()->close();
}

}  // namespace

QCoro::Task<void> startApplication(corvane::AppContext* context) {
    // What the folder holds is the user's alone, also when an earlier version left it wider.
    paths::protectAppSupport();
    // One till per profile: a second till would upload the same waiting sales again.
    delete runGuard().data();
    const QPointer<InstanceGuard> guard =
        new InstanceGuard(paths::appSupportDir(), QCoreApplication::instance());
    runGuard() = guard;
    if (!guard->acquire()) {
        try {
            if (guard->cannotWrite()) {
                const QString folder = QDir::toNativeSeparators(guard->folder());
                context->setRootWidget(
                    new StartupError(QString::fromLatin1(kCannotWrite).arg(folder), std::nullopt));
                co_return;
            }
            co_await handOver(context, guard);
        } catch (...) {
            logLetGo("handing over to the running till");
        }
        co_return;
    }

    QString failure;
    QString trace;
    bool failed = false;
    // A damaged file is recovered during the load: its progress shows meanwhile.
    QPointer<RecoveryProgress> progress;
    const QMetaObject::Connection showProgress =
        QObject::connect(&Session::I(), &Session::recoveryProgress, QCoreApplication::instance(),
                         [context, &progress](int done, int total) {
                             if (!progress) {
                                 progress = new RecoveryProgress(context->rootParent());
                                 context->setRootWidget(progress);
                             }
                             progress->setProgress(done, total);
                         });
    {
        // Where a failure of the load was thrown, for the log.
        const stacktrace::Recording recording;
        try {
            co_await Session::I().load();
        } catch (const std::exception& e) {
            failed = true;
            failure = QString::fromUtf8(e.what());
            trace = stacktrace::of(&e);
        } catch (...) {
            failed = true;
            failure = QStringLiteral("Unknown error");
            trace = stacktrace::here();
        }
    }
    QObject::disconnect(showProgress);
    try {
        QWidget* root = nullptr;
        if (!failed) {
            root = new ZelTillApp(context->rootParent());
        } else {
            const std::optional<QString> log = writeStartupLog(failure, trace);
            root = new StartupError(failure, log, context->rootParent());
        }
        context->setRootWidget(root);
        if (guard)
            QObject::connect(guard, &InstanceGuard::activated, root,
                             [root] { bringToFront(root); });
    } catch (...) {
        // Nothing may cross the event loop.
        logLetGo("starting the till");
    }
}

extern "C" void corvane_main(corvane::AppContext* context) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The theme's font before the first widget: the start-up error screen has it too.
    ui::installTheme();
    Session::I().setPlatform(context->messenger());
    channels::setViewFactory(
        [context](const QString& type, int viewId, const corvane::Json& args, QWidget* parent) {
            return context->createPlatformView(type, viewId, args, parent);
        });
    BackOfficeScreen::watchSession();
    startApplication(context);
}
