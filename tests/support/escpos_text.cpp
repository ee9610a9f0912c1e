#include "support/escpos_text.h"

#include <cstddef>
#include <cstdint>

namespace support {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kGs = 0x1D;
constexpr unsigned char kLf = 0x0A;

void appendLatin1(std::string& out, unsigned char c) {
    if (c < 0x80) {
        out += char(c);
    } else {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
}

void ownLine(std::string& out, std::string_view mark) {
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    out += mark;
    out += '\n';
}

}  // namespace

std::string escposText(std::string_view bytes) {
    std::string out;
    const size_t n = bytes.size();
    const auto at = [&](size_t i) -> unsigned { return i < n ? unsigned(uint8_t(bytes[i])) : 0u; };
    size_t i = 0;
    while (i < n) {
        const unsigned char c = uint8_t(bytes[i]);
        if (c == kEsc) {
            const unsigned command = at(i + 1);
            switch (command) {
                case '@':  // initialise
                    i += 2;
                    break;
                case 'd':  // print and feed n lines
                    for (unsigned k = 0; k < at(i + 2); ++k)
                        out += '\n';
                    i += 3;
                    break;
                case 'p':  // drawer kick: pin, on time, off time
                    ownLine(out, kEscposDrawer);
                    i += 5;
                    break;
                default:  // ESC t, a, E and the like: one parameter byte
                    i += 3;
                    break;
            }
        } else if (c == kGs) {
            const unsigned command = at(i + 1);
            if (command == 'V') {  // cut; the feeding forms carry one more byte
                ownLine(out, kEscposCut);
                i += at(i + 2) >= 65 ? 4 : 3;
            } else if (command == 'v' && at(i + 2) == '0') {  // raster picture
                const size_t widthBytes = at(i + 4) | (at(i + 5) << 8);
                const size_t height = at(i + 6) | (at(i + 7) << 8);
                ownLine(out, "[picture " + std::to_string(widthBytes * 8) + " x " +
                                 std::to_string(height) + "]");
                i += 8 + widthBytes * height;
            } else if (command == '(') {  // a function with a length: pL pH and that many bytes
                i += 5 + (at(i + 3) | (at(i + 4) << 8));
            } else {  // GS ! and the like: one parameter byte
                i += 3;
            }
        } else if (c == kLf) {
            out += '\n';
            ++i;
        } else if (c >= 0x20 && c != 0x7F) {
            appendLatin1(out, c);
            ++i;
        } else {
            ++i;  // other control bytes print nothing
        }
    }
    return out;
}

}  // namespace support
