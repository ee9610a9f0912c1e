#pragma once
// Freeing what a screen no longer needs without holding the UI thread: freeing a hundred
// thousand server records takes longer than a frame.

#include <corvane/json.h>

// Frees the value: a large list or map on a worker thread, anything small here at once.
void freeLater(corvane::Json&& value);
