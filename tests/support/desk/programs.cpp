/*
 * Runs the till and the demo launcher as real processes and judges them from outside: by their
 * windows, their output and what they have saved. The saved state is read by the sqlite3 program,
 * one run per question, so two questions may see two different states. A Till is first prepared,
 * which makes its database and sets the server, then started, used and stopped. A DemoShop is
 * started, awaited until its launcher prints the password line, and stopped together with every
 * descendant found.
 */
#include "support/desk/programs.h"

#include "support/build_paths.h"
#include "support/process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <vector>

using Json = nlohmann::ordered_json;

namespace support {
namespace {

// The ids of pid's descendants, children first found.
QList<qint64> descendants(qint64 pid) {
    // Searches level by level, taking each process found as a parent in turn. The listing of /proc
    // is made once, so processes started after it are missed. The id must be that of a live
    // process: 0 would match the system's own first processes.
    QList<qint64> out;
    QList<qint64> parents{pid};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        for (const QString& entry : entries) {
            bool number = false;
            const qint64 id = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(id));
            // A process that ended since the listing has no file any more and is passed over.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // The name in brackets may itself hold spaces and brackets, so the fields are counted
            // from the last closing one. "42 (a (b) c) S 17 ..." leaves "S", "17" and so on, with
            // the parent's id at index 1.
            const QString text = QString::fromLatin1(stat.readAll());
            // pid (comm) state ppid ...
            const QStringList after =
                text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
            if (after.size() > 1 && after[1].toLongLong() == parent) {
                out << id;
                parents << id;
            }
        }
    }
    return out;
}

// Waits until every process of the handles has ended; false at the limit.
bool waitForEnds(std::vector<int>& handles, int limitMs) {
    // Closes each handle as its process ends and takes it out of the list. On false the list holds
    // just the handles still running, which stay the caller's to signal and close.
    const QDeadlineTimer until(limitMs);
    for (;;) {
        std::vector<pollfd> open;
        for (int fd : handles)
            open.push_back({fd, POLLIN, 0});
        if (open.empty())
            return true;
        const int left = int(std::max<qint64>(0, until.remainingTime()));
        // An interrupted poll also lands here; before the deadline it simply goes round again,
        // with every handle kept because no event was set.
        if (poll(open.data(), open.size(), left) <= 0 && until.hasExpired())
            return false;
        // A handle is readable once its process has ended.
        std::vector<int> running;
        for (const pollfd& p : open) {
            if (p.revents)
                ::close(p.fd);
            else
                running.push_back(p.fd);
        }
        handles.swap(running);
    }
}

// Gives -1 if the process has already gone; otherwise a descriptor that has to be closed.
int pidHandle(qint64 id) {
    return int(::syscall(SYS_pidfd_open, pid_t(id), 0));
}

// Signals through the handle, so that a process id taken again meanwhile is not hit.
void signal(int handle, int sig) {
    ::syscall(SYS_pidfd_send_signal, handle, sig, nullptr, 0);
}

}  // namespace

// sqlite3 waits for a locked database for half the limit, so a lasting lock ends as its own error
// before the process limit: with 4000 ms it gives up after about 2000. No value means failure, an
// empty string a query without output.
std::optional<QString> sqlite(const QString& file, const QString& sql, int limitMs) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-cmd"), QStringLiteral(".timeout %1").arg(limitMs / 2), file, sql});
    if (!p.waitForFinished(limitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// No value stands for three cases alike: the query failed, nothing is saved, or the text is not
// valid JSON.
std::optional<Json> OpenSales::record() const {
    const auto text =
        sqlite(m_database, QStringLiteral("SELECT v FROM kv WHERE k = 'open_tickets'"));
    if (!text || text->isEmpty())
        return std::nullopt;
    try {
        return Json::parse(text->toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Adds up by item code, so lines of 2 and 1.5 of one product give a single entry of 3.5.
std::map<std::string, double> OpenSales::active() const {
    std::map<std::string, double> out;
    const auto saved = record();
    if (!saved)
        return out;
    try {
        const Json& ticket = (*saved)["tickets"].at((*saved)["active"].get<size_t>());
        for (const Json& line : ticket["lines"])
            out[line["product"]["item_code"].get<std::string>()] += line["qty"].get<double>();
    } catch (const std::exception&) {
        // Drops the sums made so far, so that a record that fails halfway does not pass for a
        // smaller sale.
        out.clear();
    }
    return out;
}

// Answers 0 both for a product not in the sale and for a record that could not be read; items
// tells the two apart.
double OpenSales::qty(const QString& code) const {
    const auto sale = active();
    const auto it = sale.find(code.toStdString());
    return it == sale.end() ? 0 : it->second;
}

// Adds quantities, not lines: 2 and 0.5 make 2.5. An empty sale gives 0, a record that cannot be
// read -1.
double OpenSales::items() const {
    const auto saved = record();
    if (!saved)
        return -1;
    try {
        double sum = 0;
        for (const Json& line : (*saved)["tickets"].at((*saved)["active"].get<size_t>())["lines"])
            sum += line["qty"].get<double>();
        return sum;
    } catch (const std::exception&) {
        return -1;
    }
}

int OpenSales::count() const {
    const auto saved = record();
    return saved && (*saved)["tickets"].is_array() ? int((*saved)["tickets"].size()) : -1;
}

// -1 when the query fails, so that a failure is not mistaken for an empty outbox.
int OpenSales::outbox() const {
    const auto n = sqlite(m_database, QStringLiteral("SELECT COUNT(*) FROM outbox"));
    return n ? n->toInt() : -1;
}

// m_sales is built from m_database, so the class must declare m_database first. The path has to
// match where the till writes under the data folder set below.
Till::Till(Desk& desk, const QString& dataHome)
    : m_desk(desk),
      m_env(QProcessEnvironment::systemEnvironment()),
      m_database(QDir(dataHome).filePath(QStringLiteral("zel_till/zel_till.db"))),
      m_sales(m_database) {
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    // X and GL client libraries loaded by Qt's xcb platform leave allocations behind that the
    // leak checker cannot attribute; the program's own leaks are checked offscreen.
    m_env.insert(QStringLiteral("ASAN_OPTIONS"),
                 m_env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
}

Till::~Till() {
    stop();
}

// The platform goes into a copy of the environment, so one launch does not affect the next. True
// means only that the process exists; its window is the caller's to await.
bool Till::launch(QProcess& process, const QString& platform) {
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    process.setProcessEnvironment(env);
    if (m_errorFile.isEmpty()) {
        process.setProcessChannelMode(QProcess::ForwardedChannels);
    } else {
        process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        // Appended, so that the messages of the first start in prepare survive the later ones.
        process.setStandardErrorFile(m_errorFile, QIODevice::Append);
    }
    process.start(tillProgram(), {});
    if (!process.waitForStarted(m_desk.timings().startMs)) {
        qWarning("the till did not start: %s", qPrintable(process.errorString()));
        return false;
    }
    return true;
}

// The first start is there to let the till create its database; the server is then written into it
// while that till is no longer running.
bool Till::prepare(const QString& serverUrl) {
    {
        QProcess first;
        if (!launch(first, QStringLiteral("xcb")))
            return false;
        const auto shown = m_desk.waitForWindow(QStringLiteral("Corvane"));
        // Stopped before the result is looked at, so that a start without a window leaves no till
        // behind either.
        stopProcess(first, m_desk.timings().exitMs);
        if (!shown) {
            qWarning("the till's first start showed no window");
            return false;
        }
    }
    return bool(sqlite(
        m_database,
        QStringLiteral("INSERT OR REPLACE INTO kv (k, v) VALUES ('server', '%1')").arg(serverUrl)));
}

bool Till::start(const QString& platform) {
    // Emptied first, so that after a failed start no id of an earlier till is left.
    m_window.clear();
    if (!launch(m_process, platform))
        return false;
    // On another platform there is no window on this desk to wait for, so m_window stays empty and
    // the calls that need a window cannot be used.
    if (platform != QLatin1String("xcb"))
        return true;
    // The window of a till that has just ended may still be there a moment: the one shown
    // and active is this one.
    if (!m_desk.waitForWindow(QStringLiteral("Corvane"))) {
        qWarning("the till showed no window");
        return false;
    }
    if (!m_desk.waitUntilOnlyActive(QStringLiteral("Corvane"))) {
        qWarning("no till window has the keys");
        return false;
    }
    // The active window is asked for again and may have changed since the wait; without one the
    // start counts as failed.
    m_window = m_desk.activeWindow().value_or(QString());
    return !m_window.isEmpty();
}

// An open popup dims the page behind it, so a point near the top left corner tells: a white page
// gives 255 there, a dimmed one falls below 200. The picture must be at least 4 pixels each way.
bool Till::showsPopup(const QImage& shot) {
    return qGray(shot.pixel(3, 3)) < 200;
}

// A sheet reaches the bottom edge and is light there, while the page beside it is dimmed. In an
// 800 by 600 picture the second point is (400, 596).
bool Till::showsSheet(const QImage& shot) {
    return showsPopup(shot) && qGray(shot.pixel(shot.width() / 2, shot.height() - 4)) > 200;
}

// The limit of 120 is lower than the popup's 200, so a bottom edge that is only slightly dimmed
// does not count as a bar.
bool Till::showsSnackBar(const QImage& shot) {
    return qGray(shot.pixel(shot.width() / 2, shot.height() - 6)) < 120;
}

bool Till::waitForPopup(bool open) {
    return m_desk.waitForPixels(m_window,
                                [open](const QImage& shot) { return showsPopup(shot) == open; });
}

void Till::stop() {
    stopProcess(m_process, m_desk.timings().exitMs);
}

// The first step that fails ends the chain. The popup must be on the screen and the program
// settled before Return is sent, or the key could reach the page behind it. Four steps back from
// where that Return leaves the focus come to the button the last one presses. True says that the
// keys were sent, not that the sale is saved.
bool payInCash(Desk& desk, const QString& window, int keyDelayMs) {
    return desk.keys({QStringLiteral("F9")}, keyDelayMs) &&
           desk.waitForPixels(window, Till::showsPopup) && desk.settle(window) &&
           desk.keys({QStringLiteral("Return")}, keyDelayMs) &&
           desk.keys(
               {QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"),
                QStringLiteral("shift+Tab"), QStringLiteral("shift+Tab"), QStringLiteral("Return")},
               keyDelayMs);
}

// The path is made from the member, as the parameter has been moved from by then; m_profile must
// therefore be declared before m_sales.
DemoShop::DemoShop(QString profile, QString printer)
    : m_profile(std::move(profile)),
      m_printer(std::move(printer)),
      m_sales(QDir(m_profile).filePath(QStringLiteral("home/.local/share/zel_till/zel_till.db"))) {}

DemoShop::~DemoShop() {
    stop();
}

QString DemoShop::folder() const {
    return QDir(m_profile).filePath(QStringLiteral("home/.local/share/zel_till"));
}

QString DemoShop::database() const {
    return QDir(folder()).filePath(QStringLiteral("zel_till.db"));
}

// Reading empties the process's buffer, so the bytes are gathered here and each call answers all
// output since the start. Decoding the whole each time keeps a character that was split between
// two reads intact.
QString DemoShop::output() {
    m_output += m_process.readAllStandardOutput();
    return QString::fromUtf8(m_output);
}

// A file that cannot be opened gives a null value, broken JSON a discarded one; neither throws.
Json DemoShop::shopState() const {
    QFile f(QDir(m_profile).filePath(QStringLiteral("shop.json")));
    if (!f.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

bool DemoShop::start() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("CORVANE_DEMO_PRINTER"), m_printer);
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    // Output left from an earlier run would make waitUntilReady answer at once.
    m_output.clear();
    m_errors.clear();
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // waitForReadyRead follows the chosen read channel, and the line that waitUntilReady looks for
    // comes on standard output.
    m_process.setReadChannel(QProcess::StandardOutput);
    m_process.start(
        QStringLiteral("bash"),
        {QDir(sourceDir()).filePath(QStringLiteral("scripts/demo")), buildDir(), m_profile});
    if (!m_process.waitForStarted()) {
        qWarning("the demo did not start: %s", qPrintable(m_process.errorString()));
        return false;
    }
    return true;
}

bool DemoShop::waitUntilReady(int limitMs) {
    const auto ready = [this] { return output().contains(QStringLiteral("Password:")); };
    // The launcher's output is read as it comes; nothing is looked at in between.
    const QDeadlineTimer until(limitMs);
    // Ends early if the launcher exits. The wait is kept at 1 ms or more, as a negative time would
    // mean no limit. What came with the exit is still looked at by the last call.
    while (!ready() && m_process.state() == QProcess::Running && !until.hasExpired())
        m_process.waitForReadyRead(int(std::max<qint64>(1, until.remainingTime())));
    return ready();
}

QString DemoShop::errors() {
    m_errors += m_process.readAllStandardError();
    return QString::fromUtf8(m_errors);
}

void DemoShop::stop(int limitMs) {
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Each by its own id, each awaited: a till that is still ending would write to its file
    // after the launcher has gone.
    std::vector<int> handles;
    // Collected before anything is signalled: once the launcher has ended, its children get
    // another parent and could not be found through it.
    for (qint64 id : descendants(m_process.processId()))
        if (const int fd = pidHandle(id); fd >= 0)
            handles.push_back(fd);
    for (int fd : handles)
        signal(fd, SIGTERM);
    m_process.terminate();
    // On a time-out only the handles of those still running are left, so the kill goes to them
    // alone.
    if (!waitForEnds(handles, limitMs)) {
        for (int fd : handles)
            signal(fd, SIGKILL);
        if (!waitForEnds(handles, limitMs))
            qWarning("a program of the demo did not end");
        for (int fd : handles)
            ::close(fd);
    }
    // The launcher is no descendant of itself and has no handle in the list, so it is awaited, and
    // if need be killed, through QProcess.
    if (!m_process.waitForFinished(limitMs)) {
        m_process.kill();
        m_process.waitForFinished(limitMs);
    }
}

// Finds a line made of the label, a colon and a single word: "Shop:  corner" gives "corner", while
// "Shop: corner two" does not match. The result is empty when no line fits or the file cannot be
// opened. The label becomes part of the pattern, so it should be plain words.
QString DemoShop::readmeWord(const QString& label) {
    QFile readme(QDir(sourceDir()).filePath(QStringLiteral("README.md")));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression line(QStringLiteral("^%1:\\s+(\\S+)\\s*$").arg(label),
                                  QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(readme.readAll())).captured(1);
}

}  // namespace support
