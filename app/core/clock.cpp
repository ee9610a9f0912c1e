#include "core/clock.h"

#include <QElapsedTimer>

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
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    set([start, timer] { return start.addMSecs(timer->elapsed()); });
}

void Clock::setFixed(const QDateTime& fixed) {
    set([fixed] { return fixed; });
}
