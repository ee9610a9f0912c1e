// Start-up as the engine runs it: the root view after a good load, the start-up error screen
// and its log after a failed one, and the root view following the signed-in state.
#include "core/session/instance_guard.h"
#include "core/session/session.h"
#include "core/store/db.h"
#include "core/store/paths.h"
#include "main.h"
#include "screens/login_screen.h"
#include "screens/till/till_screen.h"
#include "support/fake_secure_store.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the engine hands to the entry point, with the root widget kept for the test.
class FakeContext : public corvane::AppContext {
public:
    QStringList arguments() const override { return {}; }
    QString assetsPath() const override { return {}; }
    corvane::Messenger* messenger() override { return &bus; }
    void setRootWidget(QWidget* w) override { root.reset(w); }
    QWidget* createPlatformView(const QString&, int, const corvane::Json&, QWidget*) override {
        return nullptr;
    }
    corvane::Messenger bus;
    std::unique_ptr<QWidget> root;
};

QString labelText(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
    QTemporaryDir* m_dir = nullptr;
    std::unique_ptr<FakeContext> m_context;
    std::unique_ptr<support::FakeSecureStore> m_store;

    QString logPath() const { return m_dir->filePath(QStringLiteral("startup-error.log")); }

    QWidget* start() {
        Session::I().resetForTesting();
        LocalDb::closeForTesting();
        m_context->root.reset();
        corvane_main(m_context.get());
        if (!QTest::qWaitFor([&] { return m_context->root != nullptr; }, 5000))
            return nullptr;
        return m_context->root.get();
    }

private Q_SLOTS:
    void init() {
        m_dir = new QTemporaryDir;
        paths::setAppSupportDir(m_dir->path());
        m_context = std::make_unique<FakeContext>();
        m_store = std::make_unique<support::FakeSecureStore>(m_context->bus);
    }
    void cleanup() {
        // Channel answers to calls the screens made are posted events: let them arrive while
        // the messenger still exists, so no waiting call is left behind.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        m_context->root.reset();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        Session::I().resetForTesting();
        Session::I().setPlatform(nullptr);
        m_store.reset();
        m_context.reset();
        LocalDb::closeForTesting();
        paths::setAppSupportDir(QString());
        delete m_dir;
    }

    void firstStartShowsSignIn() {
        QWidget* root = start();
        auto* app = qobject_cast<ZelTillApp*>(root);
        QVERIFY(app);
        QCOMPARE(app->windowTitle(), QStringLiteral("Corvane"));
        QVERIFY(qobject_cast<LoginScreen*>(app->screen()));
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("zel_till.db"))));
        QVERIFY(!QFile::exists(logPath()));
    }

    void signedInStartShowsTheTill() {
        LocalDb::open();
        LocalDb::set("warehouse", QStringLiteral("wh"));
        LocalDb::closeForTesting();
        m_store->setValue(QString::fromLatin1(Session::kTokenKey), QStringLiteral("tok"));
        auto* app = qobject_cast<ZelTillApp*>(start());
        QVERIFY(app);
        QVERIFY(qobject_cast<TillScreen*>(app->screen()));
    }

    void failedStartShowsTheErrorAndLogsEachTime() {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("zel_till.db")));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QWidget* root = start();
            QVERIFY(qobject_cast<StartupError*>(root));
            QCOMPARE(labelText(root, "heading"), QStringLiteral("Corvane could not start"));
            const QString message = labelText(root, "message");
            // What is wrong and what to do, in the shop's words.
            QVERIFY2(message.startsWith(QStringLiteral("A folder named zel_till.db is where "
                                                       "Corvane keeps its sales")),
                     qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("Move that folder somewhere else")),
                     qPrintable(message));
            QCOMPARE(labelText(root, "logPath"), QStringLiteral("Details saved in ") + logPath());
            QCOMPARE(labelText(root, "support"),
                     QStringLiteral("Please send this to Corvane support."));
            QVERIFY(root->findChild<QLabel*>(QStringLiteral("message"))->textInteractionFlags() &
                    Qt::TextSelectableByMouse);

            QFile log(logPath());
            QVERIFY(log.open(QIODevice::ReadOnly));
            QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
            // Each entry: time, error, stack trace (a line a frame), each ending in a line feed.
            QCOMPARE(lines.last(), QString());
            lines.removeLast();
            const QRegularExpression time(
                QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
            const QRegularExpression frame(QStringLiteral("^#\\d+ 0x[0-9a-f]+ in \\S"));
            const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
            int entries = 0;
            for (qsizetype at = 0; at < lines.size();) {
                QVERIFY2(time.match(lines[at]).hasMatch(), qPrintable(lines[at]));
                QVERIFY(at + 1 < lines.size());
                QCOMPARE(lines[at + 1], message);
                at += 2;
                QStringList trace;
                while (at < lines.size() && !time.match(lines[at]).hasMatch())
                    trace << lines[at++];
                // The frames where the failure was thrown, in this program's own code among
                // them; never an empty line.
                QVERIFY2(trace.size() >= 3, qPrintable(trace.join(QLatin1Char('\n'))));
                for (const QString& line : std::as_const(trace))
                    QVERIFY2(frame.match(line).hasMatch(), qPrintable(line));
                QVERIFY(trace.filter(program).size() >= 2);
                ++entries;
            }
            QCOMPARE(entries, attempt);
        }
    }

    // A profile held by a till that does not answer: this start says so instead of running a
    // second till on the same database.
    void profileHeldByATillThatDoesNotAnswer() {
        QLockFile other(m_dir->filePath(QString::fromLatin1(InstanceGuard::kLockFileName)));
        QVERIFY(other.tryLock(0));
        QWidget* root = start();
        QVERIFY(qobject_cast<StartupError*>(root));
        QVERIFY2(labelText(root, "message").startsWith(QStringLiteral("Corvane is already open")),
                 qPrintable(labelText(root, "message")));
        QVERIFY(!root->findChild<QLabel*>(QStringLiteral("logPath")));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("zel_till.db"))));
    }

    // A folder the till cannot write to is not a till that does not answer: the start says
    // the folder cannot be written, and which. (Tests run as root, who may write anywhere the
    // rights allow: a folder under a regular file cannot be made by anyone.)
    void unwritableFolderSaysSoAndWhere_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("under a regular file") << "file";
        QTest::newRow("read-only folder") << "read-only";
    }
    void unwritableFolderSaysSoAndWhere() {
        QFETCH(QString, how);
        QString folder;
        if (how == QLatin1String("file")) {
            QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            folder = m_dir->filePath(QStringLiteral("blocker/zel_till"));
        } else {
            if (::geteuid() == 0)
                QSKIP("root may write to a read-only folder");
            folder = m_dir->filePath(QStringLiteral("locked"));
            QVERIFY(QDir().mkdir(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        paths::setAppSupportDir(folder);
        QWidget* root = start();
        QVERIFY(qobject_cast<StartupError*>(root));
        QCOMPARE(labelText(root, "message"),
                 QStringLiteral("Corvane cannot write to its folder %1. Make sure the folder "
                                "exists and that you may change it, then start Corvane again.")
                     .arg(QDir::toNativeSeparators(folder)));
        QVERIFY(!root->findChild<QLabel*>(QStringLiteral("logPath")));
        QCOMPARE(labelText(root, "support"),
                 QStringLiteral("Please send this to Corvane support."));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The folder and its files hold PIN hashes, customers and sales: the user's alone, made so
    // and mended so when an earlier start left them open to others.
    void folderAndFilesAreTheUsersOwn() {
        const QString folder = m_dir->filePath(QStringLiteral("new/zel_till"));
        paths::setAppSupportDir(folder);
        auto mode = [](const QString& path) {
            struct stat st {};
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777)
                                                                          : -1;
        };
        auto in = [&folder](const char* name) {
            return QDir(folder).filePath(QString::fromLatin1(name));
        };
        QVERIFY(qobject_cast<ZelTillApp*>(start()));
        QCOMPARE(mode(folder), 0700);
        QCOMPARE(mode(in("zel_till.db")), 0600);
        QCOMPARE(mode(in("zel_till.lock")), 0600);
        const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
        for (const QString& name : entries)
            QVERIFY2(mode(QDir(folder).filePath(name)) == 0600, qPrintable(name));

        // Left open by an earlier version: mended at the next start.
        m_context->root.reset();
        Session::I().resetForTesting();
        LocalDb::closeForTesting();
        QVERIFY(QDir(folder).mkdir(QStringLiteral("webview")));
        QFile old(in("startup-error.log"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        const char* const wide[] = {"", "zel_till.db", "zel_till.lock", "startup-error.log",
                                    "webview"};
        for (const char* name : wide)
            QVERIFY(::chmod(QFile::encodeName(in(name)).constData(), 0755) == 0);
        QVERIFY(qobject_cast<ZelTillApp*>(start()));
        QCOMPARE(mode(folder), 0700);
        QCOMPARE(mode(in("webview")), 0700);
        for (const char* name : {"zel_till.db", "zel_till.lock", "startup-error.log"})
            QVERIFY2(mode(in(name)) == 0600, name);

        // A start-up log made now is the user's alone too.
        m_context->root.reset();
        Session::I().resetForTesting();
        LocalDb::closeForTesting();
        QVERIFY(QFile::remove(in("startup-error.log")));
        QVERIFY(QFile::remove(in("zel_till.db")));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("zel_till.db")));
        QVERIFY(qobject_cast<StartupError*>(start()));
        QCOMPARE(mode(in("startup-error.log")), 0600);
    }

    void unwritableLogDropsOnlyTheDetailsLine() {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("zel_till.db")));
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("startup-error.log")));
        QWidget* root = start();
        QVERIFY(qobject_cast<StartupError*>(root));
        QVERIFY(!root->findChild<QLabel*>(QStringLiteral("logPath")));
        QCOMPARE(labelText(root, "support"),
                 QStringLiteral("Please send this to Corvane support."));
        QVERIFY(!labelText(root, "message").isEmpty());
    }

    // The root view swaps screens only when the signed-in state flips, after the notification
    // has returned; other notifications leave the screen (and what is typed in it) alone.
    void rootFollowsTheSignedInState() {
        auto* app = qobject_cast<ZelTillApp*>(start());
        QVERIFY(app);
        QPointer<QWidget> login = app->screen();
        auto* typed = new QLineEdit(login);
        typed->setText(QStringLiteral("half-typed"));

        Q_EMIT Session::I().changed();
        QCoreApplication::processEvents();
        QCOMPARE(app->screen(), login.data());
        QCOMPARE(typed->text(), QStringLiteral("half-typed"));

        Session::I().api().setToken(QStringLiteral("tok"));
        Q_EMIT Session::I().changed();  // token but no branch: still signed out
        QCoreApplication::processEvents();
        QCOMPARE(app->screen(), login.data());

        Session::I().api().setWarehouse(QStringLiteral("wh"));
        Q_EMIT Session::I().changed();
        QCOMPARE(app->screen(), login.data());  // not inside the notification
        QTRY_VERIFY(qobject_cast<TillScreen*>(app->screen()));
        QPointer<QWidget> till = app->screen();
        QTRY_VERIFY(!login);

        Q_EMIT Session::I().changed();
        Q_EMIT Session::I().changed();
        QCoreApplication::processEvents();
        QCOMPARE(app->screen(), till.data());

        Session::I().api().setToken(std::nullopt);
        Q_EMIT Session::I().changed();
        QTRY_VERIFY(qobject_cast<LoginScreen*>(app->screen()));
        QTRY_VERIFY(!till);
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
