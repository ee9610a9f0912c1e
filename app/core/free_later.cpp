#include "core/free_later.h"

#include <QtConcurrent/QtConcurrentRun>

#include <utility>

void freeLater(corvane::Json&& value) {
    // Below this many members a value is freed faster than a task is handed over.
    constexpr size_t kFreedHere = 256;
    if (!value.is_structured() || value.size() < kFreedHere) {
        const corvane::Json gone = std::move(value);
        return;
    }
    (void)QtConcurrent::run([gone = std::move(value)] {});
}
