#pragma once
// Reads ESC/POS bytes back the way a printer lays them out: the commands are taken apart (and
// unknown ones refused), and each line feed ends a printed line, whose width in character
// cells follows the character size in force.

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace receipts_test {

struct PrintedLine {
    QString text;   // the characters, Latin-1
    int cells = 0;  // the width they take on paper, in normal-size characters
};

inline QList<PrintedLine> readEscPos(const QByteArray& bytes) {
    QList<PrintedLine> lines;
    PrintedLine current;
    int scale = 1;
    auto need = [&](qsizetype at, qsizetype n) {
        if (at + n > bytes.size())
            throw std::runtime_error("a command is cut short");
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1B) {
            need(i, 2);
            const char c = bytes[i + 1];
            const int length = c == '@'                                         ? 2
                               : (c == 't' || c == 'a' || c == 'E' || c == 'd') ? 3
                               : c == 'p'                                       ? 5
                                                                                : 0;
            if (length == 0)
                throw std::runtime_error("unknown ESC command");
            need(i, length);
            i += length - 1;
        } else if (b == 0x1D) {
            need(i, 3);
            const char c = bytes[i + 1];
            if (c == '!') {
                scale = ((static_cast<unsigned char>(bytes[i + 2]) >> 4) & 0x07) + 1;
                i += 2;
            } else if (c == 'V') {
                i += 2;
            } else if (c == 'v') {
                need(i, 8);
                const int widthBytes = static_cast<unsigned char>(bytes[i + 4]) |
                                       static_cast<unsigned char>(bytes[i + 5]) << 8;
                const int height = static_cast<unsigned char>(bytes[i + 6]) |
                                   static_cast<unsigned char>(bytes[i + 7]) << 8;
                need(i, 8 + qsizetype(widthBytes) * height);
                i += 7 + qsizetype(widthBytes) * height;
            } else {
                throw std::runtime_error("unknown GS command");
            }
        } else if (b == '\n') {
            lines.append(current);
            current = PrintedLine();
        } else if (b < 0x20) {
            throw std::runtime_error("a control character in the text");
        } else {
            current.text += QChar(char16_t(b));
            current.cells += scale;
        }
    }
    if (!current.text.isEmpty())
        lines.append(current);
    return lines;
}

}  // namespace receipts_test
