/*
 * Each clock is a replaceable function in a function-local static: reads call it when set and
 * otherwise ask the real clock, while setters overwrite it through the reference that source() or
 * steadySource() returns.
 */
#include "core/clock.h"

#include <QElapsedTimer>

#include <chrono>
#include <memory>

Clock::Source& Clock::source() {
    static Source s;
    return s;
}

QDateTime Clock::now() {
    const Source& s = source();
    return s ? s() : QDateTime::currentDateTime();
}

void Clock::set(Source s) {
    source() = std::move(s);
}

void Clock::setStartingAt(const QDateTime& start) {
    // Shared, because std::function copies its callable and all copies must read the one started
    // timer.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    set([start, timer] { return start.addMSecs(timer->elapsed()); });
}

void Clock::setFixed(const QDateTime& fixed) {
    set([fixed] { return fixed; });
}

Clock::SteadySource& Clock::steadySource() {
    static SteadySource s;
    return s;
}

qint64 Clock::steadyMs() {
    const SteadySource& s = steadySource();
    if (s)
        return s();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Clock::setSteady(SteadySource source) {
    steadySource() = std::move(source);
}
