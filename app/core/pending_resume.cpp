/*
 * Counts the live objects, so each lifetime stands for one expected resumption.
 */
#include "core/pending_resume.h"

namespace {
int g_count = 0;
}  // namespace

PendingResume::PendingResume() {
    ++g_count;
}

PendingResume::~PendingResume() {
    --g_count;
}

int PendingResume::count() {
    return g_count;
}
