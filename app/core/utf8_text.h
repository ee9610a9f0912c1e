#pragma once
// A text written in the source as a UTF-8 literal (it may hold "GH₵", "·" or "→"), as a
// QString.

#include <QString>

inline QString utf8Text(const char* text) {
    return QString::fromUtf8(text);
}
