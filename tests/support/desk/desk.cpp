/*
 * Input goes out through short xdotool runs, while everything read back comes over the display
 * connection in m_x. All waiting passes through waitFor, which tests a condition, blocks for the
 * next reports and hands them to take, where they are numbered and kept. Conditions look either at
 * the windows as they are now or at the kept reports newer than a mark. For the latter the order
 * matters: watch the window, take the mark, act, then wait.
 */
#include "support/desk/desk.h"

#include "support/build_paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTest>

namespace support {
namespace {

QString idOf(unsigned long window) {
    return QString::number(window);
}

// Text that is not a decimal number, the empty string included, gives 0, which no window has as
// its id.
unsigned long windowOf(const QString& id) {
    return id.toULong();
}

// The source holds its rows without gaps, so row 2 of an image 100 wide begins at index 200;
// scanLine finds the matching row in QImage's own buffer.
QImage toImage(const x11::Image& image) {
    QImage out(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y)
        std::copy_n(image.argb.begin() + qsizetype(y) * image.width, image.width,
                    reinterpret_cast<std::uint32_t*>(out.scanLine(y)));
    return out;
}

int remaining(const QDeadlineTimer& until) {
    return int(std::max<qint64>(0, until.remainingTime()));
}

}  // namespace

// Nothing comes back if the program cannot start, overruns the limit, crashes or exits with an
// error. A run that prints nothing still succeeds with an empty string, so callers test for a
// value and not for text.
std::optional<QString> xdotool(const QStringList& args, int limitMs) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(limitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

Desk::Desk(DeskTimings timings) : m_timings(timings) {
    m_x.watchDesk();
}

// Ends the window manager in an orderly way first; left to itself, QProcess's destructor would
// kill it.
Desk::~Desk() {
    stopWindowManager();
}

// The environment is a copy, so the changed HOME stays with openbox. A start alone is not enough:
// the second wait lasts until the display sees a window manager running. Each wait has the full
// step limit.
bool Desk::startWindowManager(QProcessEnvironment env, const QString& home) {
    env.insert(QStringLiteral("HOME"), home);
    m_windowManager.setProcessEnvironment(env);
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager.waitForStarted(m_timings.stepMs))
        return false;
    return waitFor([this] { return m_x.windowManagerRunning(); }, m_timings.stepMs);
}

// Asks first and kills only after the exit limit, so it can take up to twice that limit. It does
// nothing when openbox is not running, which lets the destructor call it again.
void Desk::stopWindowManager() {
    if (m_windowManager.state() == QProcess::NotRunning)
        return;
    m_windowManager.terminate();
    if (!m_windowManager.waitForFinished(m_timings.exitMs)) {
        m_windowManager.kill();
        m_windowManager.waitForFinished(m_timings.exitMs);
    }
}

// Every report gets a number, even the kinds that are not kept, so a mark covers all that came
// before it. On passing 20000 kept reports the oldest 10000 go, leaving the latest 10001.
void Desk::take(const std::vector<x11::Report>& reports) {
    for (const x11::Report& r : reports) {
        ++m_count;
        // A new window may take the id of one that has gone.
        if (r.kind == x11::Report::Gone)
            m_watched.erase(r.window);
        if (r.kind != x11::Report::Other)
            m_reports.push_back({m_count, r});
    }
    // Only what came after the latest marks is asked about.
    if (m_reports.size() > 20000)
        m_reports.erase(m_reports.begin(), m_reports.begin() + 10000);
}

// Asks the display once per window; take forgets a window that has gone, so a later one with the
// same id is asked for anew.
void Desk::watch(unsigned long window) {
    if (m_watched.insert(window).second)
        m_x.watchWindow(window);
}

// The condition is tested before the deadline, so a limit of 0 still gets one look, and reports
// that arrive at the last moment are still judged. Conditions walk m_reports, so they must not
// call mark, which may add to it.
bool Desk::waitFor(const std::function<bool()>& state, int limitMs) {
    const QDeadlineTimer until(limitMs);
    for (;;) {
        if (state())
            return true;
        if (until.hasExpired())
            return false;
        take(m_x.nextReports(remaining(until)));
    }
}

std::optional<QString> Desk::waitForWindow(const QString& title, bool prefix) {
    std::optional<QString> found;
    waitFor(
        [&] {
            const auto shown = m_x.windows(title.toStdString(), prefix);
            if (!shown.empty())
                found = idOf(shown.front());
            return found.has_value();
        },
        m_timings.startMs);
    // Watching from here on means that drawing done after this wait is reported, also for callers
    // that only look for it later.
    if (found)
        watch(windowOf(*found));
    return found;
}

std::optional<QString> Desk::activeWindow() {
    const unsigned long active = m_x.activeWindow();
    return active ? std::optional<QString>(idOf(active)) : std::nullopt;
}

// With active false, having no active window at all also ends the wait.
bool Desk::waitUntilActive(const QString& window, bool active) {
    return waitFor([&] { return (m_x.activeWindow() == windowOf(window)) == active; },
                   m_timings.stepMs);
}

bool Desk::waitUntilOnlyActive(const QString& title) {
    return waitFor(
        [&] {
            const auto shown = m_x.windows(title.toStdString());
            return shown.size() == 1 && m_x.activeWindow() == shown.front();
        },
        m_timings.stepMs);
}

// A window that cannot be described gives an invalid size, which equals no size a caller asks for.
QSize Desk::windowSize(const QString& window) {
    const auto info = m_x.describe(windowOf(window));
    return info ? QSize(info->width, info->height) : QSize();
}

bool Desk::resize(const QString& window, const QSize& size) {
    const unsigned long id = windowOf(window);
    watch(id);
    // Taken before the request, so that reports of earlier sizes and drawing cannot pass for its
    // result.
    const qint64 since = mark();
    if (!xdotool({QStringLiteral("windowsize"), window, QString::number(size.width()),
                  QString::number(size.height())},
                 m_timings.stepMs))
        return false;
    // The server tells of the new size before anything the program draws after it has it.
    return waitFor(
        [&] {
            // Follows the latest size report: if the right size is followed by another one,
            // drawing after that does not count. The first drawing at the right size decides, and
            // the size is then asked for afresh in case it has changed since.
            bool sized = false;
            for (const Numbered& n : m_reports) {
                if (n.number <= since || n.report.window != id)
                    continue;
                if (n.report.kind == x11::Report::Sized)
                    sized = n.report.area.width == size.width() &&
                            n.report.area.height == size.height();
                else if (sized && n.report.kind == x11::Report::Drawn)
                    return windowSize(window) == size;
            }
            return false;
        },
        m_timings.stepMs);
}

std::optional<QImage> Desk::shot(const QString& window) {
    const auto image = m_x.grab(windowOf(window));
    if (!image)
        return std::nullopt;
    return toImage(*image);
}

bool Desk::waitForPixels(const QString& window, const std::function<bool(const QImage&)>& shows,
                         int limitMs) {
    // Watched before the first look: drawing done earlier is in that picture, and later drawing
    // wakes the wait. A picture that cannot be taken counts as not there yet.
    watch(windowOf(window));
    // A look after every report: drawing on the window, or any change of the windows.
    return waitFor(
        [&] {
            const auto image = shot(window);
            return image && shows(*image);
        },
        limitMs < 0 ? m_timings.stepMs : limitMs);
}

// Numbers start at 1, so a mark of 0 stands before every report.
qint64 Desk::mark() {
    // What the server has already reported belongs before the mark.
    take(m_x.nextReports(0));
    return m_count;
}

bool Desk::waitForDrawing(const QString& window, const QPoint& at, qint64 since) {
    // A window first watched here has no reports of earlier drawing. Where the mark comes before
    // the action, the window should already be watched by then, as one found by waitForWindow is.
    watch(windowOf(window));
    return waitFor(
        [&] {
            for (const Numbered& n : m_reports)
                if (n.number > since && n.report.kind == x11::Report::Drawn &&
                    n.report.window == windowOf(window) && n.report.area.contains(at.x(), at.y()))
                    return true;
            return false;
        },
        m_timings.stepMs);
}

bool Desk::settle(const QString& window) {
    const unsigned long id = windowOf(window);
    // The program reads the server's events on one turn of its loop and hands the keys and
    // clicks among them to its widgets on a later turn; a ping it answers after another ping's
    // answer was seen falls on a later turn again. Three in a row span two whole turns.
    for (int i = 0; i < 3; ++i) {
        // A fresh token for each ping, so a late answer to an earlier one is not taken for this
        // one. Each ping has its own step limit.
        const unsigned long token = ++m_pings;
        m_x.ping(id, token);
        const bool answered = waitFor(
            [&] {
                // Searched from the newest back, as the answer is among the last reports.
                for (auto it = m_reports.rbegin(); it != m_reports.rend(); ++it)
                    if (it->report.kind == x11::Report::Answered && it->report.token == token)
                        return true;
                return false;
            },
            m_timings.stepMs);
        if (!answered) {
            qWarning("the program of window %s did not answer", qPrintable(window));
            return false;
        }
    }
    return true;
}

// True means that xdotool sent the keys, not that the program has handled them; settle tells that.
// The longer start limit leaves room for the pauses: 100 keys at 30 ms take 3 seconds.
bool Desk::keys(const QStringList& names, int delayMs) {
    return bool(xdotool(
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delayMs)} +
            names,
        m_timings.startMs));
}

bool Desk::type(const QString& text, int delayMs) {
    return bool(
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QString::number(delayMs), text},
                m_timings.startMs));
}

// Each character serves as its own key name, which holds for digits. A 13-digit code becomes 14
// keys, about 70 ms at the default pace.
bool Desk::scan(const QStringList& codes, int delayMs) {
    QStringList names;
    for (const QString& code : codes) {
        for (QChar digit : code)
            names << QString(digit);
        names << QStringLiteral("Return");
    }
    return keys(names, delayMs);
}

// Move and click share one xdotool run, so nothing comes between them. The options must stand
// before the button number, which is why it is added last.
bool Desk::click(const QString& window, const QPoint& at, int repeat, int delayMs) {
    QStringList args = {
        QStringLiteral("mousemove"), QStringLiteral("--window"), window,
        QString::number(at.x()),     QString::number(at.y()),    QStringLiteral("click")};
    if (repeat > 1)
        args << QStringLiteral("--repeat") << QString::number(repeat) << QStringLiteral("--delay")
             << QString::number(delayMs);
    args << QStringLiteral("1");
    return bool(xdotool(args, m_timings.stepMs));
}

bool Desk::drag(const QString& window, const QPoint& from, int dy) {
    QStringList args = {
        QStringLiteral("mousemove"), QStringLiteral("--window"), window,
        QString::number(from.x()),   QString::number(from.y()),  QStringLiteral("mousedown"),
        QStringLiteral("1")};
    // The pace of the stroke itself (a finger's), not a wait for anything.
    constexpr int kSteps = 10;
    // Multiplying before dividing makes the last step land exactly: for dy = 25 the offsets are 2,
    // 5, 7 and so on up to 25, while steps of 25 / 10 would stop at 20. The pauses add up to 0.3
    // seconds.
    for (int i = 1; i <= kSteps; ++i)
        args << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mousemove")
             << QStringLiteral("--window") << window << QString::number(from.x())
             << QString::number(from.y() + dy * i / kSteps);
    args << QStringLiteral("mouseup") << QStringLiteral("1");
    return bool(xdotool(args, m_timings.stepMs));
}

bool Desk::wheel(const QString& window, const QPoint& at, int button, int notches) {
    return bool(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                         QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                         QStringLiteral("--repeat"), QString::number(notches),
                         QStringLiteral("--delay"), QStringLiteral("60"), QString::number(button)},
                        m_timings.stepMs));
}

// Goes by the current test's state, so it has to be called before the test function's cleanup is
// over. It gives up silently if there is no picture or no folder.
void Desk::keepShotIfFailed(const QString& window) {
    if (!QTest::currentTestFailed() || window.isEmpty())
        return;
    const auto image = shot(window);
    if (!image)
        return;
    const QDir folder(QDir(buildDir()).filePath(QStringLiteral("Testing/shots")));
    if (!folder.mkpath(QStringLiteral(".")))
        return;
    // The three strings are filled in at once, so a percent sign and digit inside a data tag are
    // not taken for a place to fill. Without a tag the name ends in a bare dash.
    const QString file = folder.filePath(
        QStringLiteral("%1-%2-%3.png")
            .arg(QCoreApplication::applicationName(),
                 QString::fromLatin1(QTest::currentTestFunction()),
                 QString::fromLatin1(QTest::currentDataTag() ? QTest::currentDataTag() : "")
                     .replace(QLatin1Char(' '), QLatin1Char('_'))));
    if (image->save(file))
        qInfo("the window as the test failed: %s", qPrintable(file));
}

}  // namespace support
