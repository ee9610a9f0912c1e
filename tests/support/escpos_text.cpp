#include "support/escpos_text.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace support {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kGs = 0x1D;
constexpr unsigned char kLf = 0x0A;

// What the walk finds, in order; the two readers differ only in what they build from it.
struct Sink {
    virtual ~Sink() = default;
    virtual void character(unsigned char c, int scale) = 0;
    virtual void lineEnd() = 0;
    virtual void mark(const std::string& mark) = 0;
};

// Walks the bytes once. A strict walk refuses what a lenient one passes over.
void walk(std::string_view bytes, bool strict, Sink& sink) {
    const size_t n = bytes.size();
    const auto at = [&](size_t i) -> unsigned { return i < n ? unsigned(uint8_t(bytes[i])) : 0u; };
    const auto need = [&](size_t i, size_t count) {
        if (strict && i + count > n)
            throw std::runtime_error("a command is cut short");
    };
    int scale = 1;
    size_t i = 0;
    while (i < n) {
        const unsigned char c = uint8_t(bytes[i]);
        if (c == kEsc) {
            need(i, 2);
            const unsigned command = at(i + 1);
            switch (command) {
                case '@':  // initialise
                    i += 2;
                    break;
                case 'd':  // print and feed n lines
                    need(i, 3);
                    for (unsigned k = 0; k < at(i + 2); ++k)
                        sink.lineEnd();
                    i += 3;
                    break;
                case 'p':  // drawer kick: pin, on time, off time
                    need(i, 5);
                    sink.mark(std::string(kEscposDrawer));
                    i += 5;
                    break;
                case 't':  // code table, alignment, bold: one parameter byte
                case 'a':
                case 'E':
                    need(i, 3);
                    i += 3;
                    break;
                default:
                    if (strict)
                        throw std::runtime_error("unknown ESC command");
                    i += 3;
                    break;
            }
        } else if (c == kGs) {
            need(i, 3);
            const unsigned command = at(i + 1);
            if (command == 'V') {  // cut; the feeding forms carry one more byte
                sink.mark(std::string(kEscposCut));
                const size_t length = at(i + 2) >= 65 ? 4 : 3;
                need(i, length);
                i += length;
            } else if (command == 'v' && at(i + 2) == '0') {  // raster picture
                need(i, 8);
                const size_t widthBytes = at(i + 4) | (at(i + 5) << 8);
                const size_t height = at(i + 6) | (at(i + 7) << 8);
                need(i, 8 + widthBytes * height);
                sink.mark("[picture " + std::to_string(widthBytes * 8) + " x " +
                          std::to_string(height) + "]");
                i += 8 + widthBytes * height;
            } else if (command == '!') {  // character size: width and height, less one
                scale = int((at(i + 2) >> 4) & 0x07) + 1;
                i += 3;
            } else if (strict) {
                throw std::runtime_error("unknown GS command");
            } else if (command == '(') {  // a function with a length: pL pH and that many bytes
                i += 5 + (at(i + 3) | (at(i + 4) << 8));
            } else {  // one parameter byte
                i += 3;
            }
        } else if (c == kLf) {
            sink.lineEnd();
            ++i;
        } else if (c >= 0x20 && c != 0x7F) {
            sink.character(c, scale);
            ++i;
        } else if (strict) {
            throw std::runtime_error("a control character in the text");
        } else {
            ++i;  // other control bytes print nothing
        }
    }
}

struct TextSink : Sink {
    std::string out;
    void character(unsigned char c, int) override {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    void lineEnd() override { out += '\n'; }
    void mark(const std::string& mark) override {
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += mark;
        out += '\n';
    }
};

struct LineSink : Sink {
    QList<PrintedLine> lines;
    PrintedLine current;
    bool open = false;  // characters since the last line ended
    void character(unsigned char c, int scale) override {
        current.text += QChar(char16_t(c));
        current.cells += scale;
        open = true;
    }
    void lineEnd() override {
        lines.append(current);
        current = PrintedLine();
        open = false;
    }
    void mark(const std::string& mark) override {
        if (open)
            lineEnd();
        lines.append(PrintedLine{QString::fromStdString(mark), 0});
    }
};

}  // namespace

std::string escposText(std::string_view bytes) {
    TextSink sink;
    walk(bytes, false, sink);
    return sink.out;
}

QList<PrintedLine> readEscPos(const QByteArray& bytes) {
    LineSink sink;
    walk(std::string_view(bytes.constData(), size_t(bytes.size())), true, sink);
    if (sink.open)
        sink.lines.append(sink.current);
    return sink.lines;
}

}  // namespace support
