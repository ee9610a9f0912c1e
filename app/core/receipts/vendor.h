#pragma once
// The vendor's web domain, printed after "Powered by " on every receipt (thermal, PDF and
// plain text).

namespace vendor {
inline constexpr const char* kWebDomain = "corvane.app";
}
