// Starts build/zel_till on a virtual X display with a fresh home folder and checks, with the
// sqlite3 program, the database it leaves in the user's application-support folder.
#include "support/build_paths.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Limits for a start on a busy machine, not expectations of speed.
constexpr int kStartLimitMs = 60000;
constexpr int kExitLimitMs = 30000;

// Runs sql on the file with the sqlite3 program; answers its output, or "" when it failed.
// It waits while the program holds the file (it may still be setting it up), as the program
// would for it.
QString sqlite(const QString& file, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), QStringLiteral("-cmd"),
                                        QStringLiteral(".timeout 10000"), file, sql});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Ends the program when the test ends, also when a check failed half-way.
struct Ender {
    QProcess& process;
    ~Ender() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(kExitLimitMs)) {
            process.kill();
            process.waitForFinished(kExitLimitMs);
        }
    }
};

// The rights bits of what is at path, -1 when nothing is there.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

class TestRealStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leavesTheDatabaseInTheApplicationSupportFolder() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("run")));
        QFile::setPermissions(home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner |
                                                                        QFileDevice::WriteOwner |
                                                                        QFileDevice::ExeOwner);
        const QString data = home.filePath(QStringLiteral("data"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

        QProcess till;
        // Ended however the test ends.
        const Ender ender{till};
        till.setProcessEnvironment(env);
        till.setProcessChannelMode(QProcess::ForwardedChannels);
        till.start(support::tillProgram(), {});
        QVERIFY2(till.waitForStarted(), qPrintable(till.errorString()));

        const QString file = QDir(data).filePath(QStringLiteral("zel_till/zel_till.db"));
        // The version is set in the same transaction that creates the tables.
        QTRY_COMPARE_WITH_TIMEOUT(sqlite(file, QStringLiteral("PRAGMA user_version")),
                                  QStringLiteral("4"), kStartLimitMs);
        QCOMPARE(till.state(), QProcess::Running);
        QVERIFY(!QFile::exists(QDir(data).filePath(QStringLiteral("zel_till/startup-error.log"))));
        // The folder and the database are the user's alone.
        QCOMPARE(modeOf(QDir(data).filePath(QStringLiteral("zel_till"))), 0700);
        QCOMPARE(modeOf(file), 0600);

        QCOMPARE(
            sqlite(file, QStringLiteral("SELECT group_concat(name, ' ') FROM (SELECT name FROM "
                                        "sqlite_master WHERE type = 'table' ORDER BY name)")),
            QStringLiteral("customers kv outbox outbox_text outbox_text_config outbox_text_data "
                           "outbox_text_idx products"));
        const auto columns = [&](const char* table) {
            return sqlite(file, QStringLiteral(
                                    "SELECT group_concat(name || ':' || type, ' ') FROM "
                                    "(SELECT name, type FROM pragma_table_info('%1') ORDER BY cid)")
                                    .arg(QString::fromLatin1(table)));
        };
        QCOMPARE(columns("kv"), QStringLiteral("k:TEXT v:TEXT"));
        QCOMPARE(columns("products"),
                 QStringLiteral(
                     "xid:TEXT name:TEXT item_code:TEXT image_url:TEXT product_type:TEXT "
                     "category:TEXT unit:TEXT unit_xid:TEXT tax:TEXT tax_rate:REAL tax_type:TEXT "
                     "price:REAL wholesale_price:REAL wholesale_qty:REAL stock:REAL "
                     "track_serial:INTEGER updated_at:TEXT low_alert:REAL parent_xid:TEXT "
                     "expiry_date:TEXT expired_qty:REAL"));
        QCOMPARE(columns("customers"),
                 QStringLiteral(
                     "xid:TEXT name:TEXT phone:TEXT walk_in:INTEGER credit_limit:REAL due:REAL"));
        QCOMPARE(
            columns("outbox"),
            QStringLiteral("uid:TEXT created_at:TEXT body:TEXT total:REAL status:TEXT error:TEXT "
                           "invoice:TEXT receipt:TEXT"));
        QCOMPARE(sqlite(file, QStringLiteral(
                                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                                  "name = 'products_code'")),
                 QStringLiteral("1"));
        // No column has a default value; only the keys are primary keys.
        QCOMPARE(
            sqlite(file, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('products') WHERE "
                                        "dflt_value IS NOT NULL")),
            QStringLiteral("0"));
        // The device id is stored once the schema is there, a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(
            sqlite(file, QStringLiteral("SELECT length(v) FROM kv WHERE k = 'device_id'")),
            QStringLiteral("36"), kStartLimitMs);
    }
};

QTEST_GUILESS_MAIN(TestRealStart)
#include "test_real_start.moc"
