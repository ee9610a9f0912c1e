#pragma once
// The one source of "now" for the whole application: dates on receipts, "today", waits that
// end at a deadline, greetings by the hour. Tests replace it; nothing else reads the system
// clock directly.

#include <QDateTime>
#include <QtGlobal>

#include <functional>

class Clock {
public:
    using Source = std::function<QDateTime()>;
    using SteadySource = std::function<qint64()>;

    // Local date and time.
    static QDateTime now();
    static QDate today() { return now().date(); }

    // Tests: every later now() answers source(). An empty source restores the system clock.
    static void set(Source source);
    // Tests: now() answers this time, moving on with the real clock from there (so that
    // deadlines still pass).
    static void setStartingAt(const QDateTime& start);
    // Tests: now() answers exactly this time until changed.
    static void setFixed(const QDateTime& fixed);
    static void reset() { set({}); }

    // Milliseconds on a clock that only goes forward, for the pace of things (how soon one
    // key follows another), never for a date.
    static qint64 steadyMs();
    // Tests: every later steadyMs() answers source(); an empty source restores the real clock.
    // A source must never answer less than the real clock did before it, nor the real clock
    // after it less than the source did: keep a replacement to a short stretch that stands
    // still (see tests/support/scanner_burst.h).
    static void setSteady(SteadySource source);

private:
    static Source& source();
    static SteadySource& steadySource();
};
