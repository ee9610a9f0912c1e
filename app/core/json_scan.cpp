#include "core/json_scan.h"

#include <cstdlib>
#include <locale.h>

namespace jsonscan {

double parseOutOfRange(const char* begin, const char* end) {
    // The program's locale may use another decimal point, so the C locale is asked for by
    // name. The text is a checked JSON number and short enough to copy.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string text(begin, end);
    return strtod_l(text.c_str(), nullptr, c);
}

}  // namespace jsonscan
