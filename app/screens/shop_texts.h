#pragma once
// The session's shop texts for the screens. Each getter reads the bootstrap data, which may
// hold a member of the wrong kind; then the text's default stands.

#include "core/session/session.h"

#include <QString>

namespace shop {

template <typename Getter>
QString sessionText(Getter getter, const char* fallback) {
    try {
        return getter(Session::I());
    } catch (...) {
        return QString::fromUtf8(fallback);
    }
}

inline QString symbolText() {
    return sessionText([](Session& s) { return s.symbol(); }, "GH₵");
}

inline QString shopNameText() {
    return sessionText([](Session& s) { return s.shopName(); }, "Shop");
}

inline QString currencyCodeText() {
    return sessionText([](Session& s) { return s.currencyCode(); }, "GHS");
}

inline QString dialText() {
    return sessionText([](Session& s) { return s.dial(); }, "233");
}

}  // namespace shop
