#pragma once
// A scanner types a whole code faster than a frame. Keys sent by a test come as fast as the
// test runs, which on a loaded machine can be slower than a person: the till would see a pause
// between two digits and answer each. Keys sent while a ScannerBurst lives come, on the till's
// steady clock, at one instant; the real clock takes over again when it ends (and has only gone
// on meanwhile).

#include "core/clock.h"

namespace support {

class ScannerBurst {
public:
    ScannerBurst() {
        const qint64 at = Clock::steadyMs();
        Clock::setSteady([at] { return at; });
    }
    ~ScannerBurst() { Clock::setSteady({}); }
    ScannerBurst(const ScannerBurst&) = delete;
    ScannerBurst& operator=(const ScannerBurst&) = delete;
};

}  // namespace support
