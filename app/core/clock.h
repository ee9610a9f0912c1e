#pragma once
// The one source of "now" for the whole application: dates on receipts, "today", waits that
// end at a deadline, greetings by the hour. Tests replace it; nothing else reads the system
// clock directly.

#include <QDateTime>

#include <functional>

class Clock {
public:
    using Source = std::function<QDateTime()>;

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

private:
    static Source& source();
};
