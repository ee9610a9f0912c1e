#pragma once
// The virtual X display that a real-program test works on, as a cashier's desk: a window
// manager, the windows on it, what they show, and the keyboard and mouse (xdotool, whose keys
// and clicks reach the programs as a user's do).
//
// Waits follow what the X server reports: a window mapped, resized, named or made active, a
// property of the root changed, anything drawn on a watched window (the DAMAGE extension). A
// wait looks again at each report and at nothing else, so no wait has a fixed step, and each
// ends with the state it waited for or with false at its limit.

#include "support/x11/x11_display.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>

namespace support {

// Limits for a busy machine, not expectations of speed. A test that needs longer sets its own.
struct DeskTimings {
    int startMs = 60000;  // a program's start, a sign-in's downloads
    int stepMs = 15000;   // one step: what a key, a click or a reply brings
    int exitMs = 30000;   // a program's end once asked
};

class Desk {
public:
    explicit Desk(DeskTimings timings = {});
    ~Desk();
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    const DeskTimings& timings() const { return m_timings; }
    bool connected() const { return m_x.connected(); }

    // Starts openbox with the environment given (its HOME a folder of the test's); true once it
    // has announced itself on the root window.
    bool startWindowManager(QProcessEnvironment env, const QString& home);
    void stopWindowManager();

    // The first viewable window whose title is title (or begins with it), waiting up to the
    // start limit for it.
    std::optional<QString> waitForWindow(const QString& title, bool prefix = false);
    // The window manager names the window active (or, with active false, another one).
    bool waitUntilActive(const QString& window, bool active = true);
    // Exactly one window with that title is shown and it is the active one: a window of a
    // program that has just ended may still be there a moment.
    bool waitUntilOnlyActive(const QString& title);
    std::optional<QString> activeWindow();
    QSize windowSize(const QString& window);
    // Asks for the size, then waits until the window has it and has drawn itself at it (its
    // layout follows the size before anything is drawn).
    bool resize(const QString& window, const QSize& size);

    // What the window shows now.
    std::optional<QImage> shot(const QString& window);
    // Looks at the window each time something is drawn on it until it shows what shows says.
    bool waitForPixels(const QString& window, const std::function<bool(const QImage&)>& shows,
                       int limitMs = -1);
    // Marks the reports so far; drawnSince then tells of drawing after the mark.
    qint64 mark();
    // Something was drawn over the point after the mark, waiting up to the step limit for it.
    bool waitForDrawing(const QString& window, const QPoint& at, qint64 since);

    // The window's program has handled every key and click sent so far, and everything they
    // started at once (what waits for a reply or a worker is not done yet): it has answered
    // pings, one after the other, until it has been round its event loop twice since the last
    // key. The answers come from the program's own event loop, in order after those events.
    bool settle(const QString& window);

    // Any state of the windows, looked at again on every report of the server.
    bool waitFor(const std::function<bool()>& state, int limitMs);

    // The keyboard and the mouse. Keys are xdotool's names, a key every delayMs.
    bool keys(const QStringList& names, int delayMs = 30);
    bool type(const QString& text, int delayMs = 30);
    // A barcode scanner: each code's digits and Return, a key every delayMs, in one run so that
    // nothing waits between the codes.
    bool scan(const QStringList& codes, int delayMs = 5);
    bool click(const QString& window, const QPoint& at, int repeat = 1, int delayMs = 0);
    // A stroke of the held left button from a place, dy pixels up or down in ten steps at a
    // finger's pace, lifted where it ends.
    bool drag(const QString& window, const QPoint& from, int dy);
    // Wheel notches with the pointer at a place: button 4 turns it up, 5 down.
    bool wheel(const QString& window, const QPoint& at, int button, int notches);

    // Once a test function has failed, what the window showed is kept beside the test's other
    // output (the build's Testing/shots), and the file named, for whoever reads the failure.
    void keepShotIfFailed(const QString& window);

private:
    void take(const std::vector<x11::Report>& reports);
    void watch(unsigned long window);

    DeskTimings m_timings;
    x11::Display m_x;
    QProcess m_windowManager;
    std::set<unsigned long> m_watched;
    // The reports of drawing and sizes, numbered in the order they came.
    struct Numbered {
        qint64 number;
        x11::Report report;
    };
    std::vector<Numbered> m_reports;
    qint64 m_count = 0;
    unsigned long m_pings = 0;
};

// Runs xdotool; its output, trimmed, or nothing when it failed.
std::optional<QString> xdotool(const QStringList& args, int limitMs);

}  // namespace support
