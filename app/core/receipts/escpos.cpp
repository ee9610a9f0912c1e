/*
 * Turns styled text, rows and images into a growing ESC/POS byte buffer. Generator remembers the
 * style last sent and writes a style command only on a change, so style bytes must go through the
 * setters, or the tracked and the printed style drift apart. row() shares out the line in
 * normal-width characters, lets makeRoom() shift space towards whole columns, and falls back to
 * stacked() when that fails. Text enters the buffer through encode(), which drops control codes
 * other than the line feed.
 */
#include "core/receipts/escpos.h"

#include <QRegularExpression>

#include <algorithm>

namespace escpos {

namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char LF = 0x0A;
constexpr int kGridUnits = 12;
// Code table 16 (WPC1252) agrees with Latin-1 on every printable character we send.
constexpr char kLatinCodeTable = 16;

QString pad(const QString& text, int width, Align align) {
    const int gap = width - int(text.size());
    if (gap <= 0)
        return text;
    switch (align) {
        case Align::left:
            return text + QString(gap, QLatin1Char(' '));
        case Align::right:
            return QString(gap, QLatin1Char(' ')) + text;
        case Align::center: {
            // An odd gap puts the extra blank on the right: 5 gives 2 before and 3 after.
            const int before = gap / 2;
            return QString(before, QLatin1Char(' ')) + text +
                   QString(gap - before, QLatin1Char(' '));
        }
    }
    return text;
}

int scaleOf(const Style& style) {
    return std::clamp(style.width, 1, 8);
}

int longestWord(const QString& text) {
    int longest = 0;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("[ \\n]"))))
        longest = std::max(longest, int(word.size()));
    return longest;
}

}  // namespace

int charsPerLine(Paper paper) {
    return paper == Paper::mm80 ? 48 : 32;
}

std::vector<int> columnChars(Paper paper, const std::vector<int>& units) {
    const int line = charsPerLine(paper);
    std::vector<int> out;
    int sum = 0;
    int start = 0;
    for (int u : units) {
        sum += u;
        // Rounds the running total, not each width, so no character is lost: 7 and 5 units on 32
        // characters end at 18 and 32, giving 18 and 14, where rounding each down alone would give
        // 18 and 13.
        const int end = sum * line / kGridUnits;
        out.push_back(end - start);
        start = end;
    }
    return out;
}

QStringList wrap(const QString& text, int width) {
    QStringList out;
    if (width < 1)
        width = 1;
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QString rest = paragraph;
        if (rest.isEmpty()) {
            out.append(QString());
            continue;
        }
        while (rest.size() > width) {
            // The search starts at index width, one past the last character that fits, so in "abc
            // def" at width 3 the blank right after "abc" is found and swallowed.
            int cut = int(rest.lastIndexOf(QLatin1Char(' '), width));
            // No blank, or only one at the very start, means a cut at full width; cutting at 0
            // would print an empty line.
            if (cut <= 0) {
                out.append(rest.left(width));
                rest = rest.mid(width);
            } else {
                out.append(rest.left(cut));
                rest = rest.mid(cut + 1);
            }
        }
        out.append(rest);
    }
    return out;
}

Generator::Generator(Paper paper) : m_paper(paper) {
    // Initialise the printer so that the style we track is the style it has.
    m_bytes.append(ESC).append('@');
    m_bytes.append(ESC).append('t').append(kLatinCodeTable);
}

QByteArray Generator::encode(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\n' || (u >= 32 && u < 127) || (u >= 160 && u <= 255))
            out.append(char(u));
        else if (u > 255)
            out.append('?');
        // Control characters are dropped: they would be read as printer commands.
    }
    return out;
}

void Generator::setAlign(Align align) {
    if (m_current.align == align)
        return;
    m_bytes.append(ESC).append('a').append(char(align == Align::left     ? 0
                                                : align == Align::center ? 1
                                                                         : 2));
    m_current.align = align;
}

void Generator::setBold(bool bold) {
    if (m_current.bold == bold)
        return;
    m_bytes.append(ESC).append('E').append(char(bold ? 1 : 0));
    m_current.bold = bold;
}

void Generator::setSize(int height, int width) {
    height = std::clamp(height, 1, 8);
    width = std::clamp(width, 1, 8);
    if (m_current.height == height && m_current.width == width)
        return;
    // The width goes in the high four bits and the height in the low four, each less one: doubling
    // both gives 0x11, doubling the height alone 0x01.
    m_bytes.append(GS).append('!').append(char(((width - 1) << 4) | (height - 1)));
    m_current.height = height;
    m_current.width = width;
}

void Generator::applyStyle(const Style& style) {
    setAlign(style.align);
    setBold(style.bold);
    setSize(style.height, style.width);
}

void Generator::text(const QString& text, const Style& style) {
    applyStyle(style);
    m_bytes.append(encode(text));
    m_bytes.append(LF);
}

void Generator::rule() {
    text(QString(charsPerLine(), QLatin1Char('-')));
}

bool Generator::makeRoom(const std::vector<Column>& columns, std::vector<int>& chars) {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].whole)
            continue;
        // One blank keeps a widened amount apart from the text before it.
        const int gap = i > 0 ? 1 : 0;
        // Counted in normal-width characters. With columns of 21 and 11, a 13-character amount
        // lacks 13 + 1 - 11 = 3. A text that fills its column exactly lacks only the blank and is
        // left alone.
        int missing = int(columns[i].text.size()) * scaleOf(columns[i].style) + gap - chars[i];
        if (missing <= gap)
            continue;
        for (size_t j = 0; j < columns.size() && missing > 0; ++j) {
            if (columns[j].whole)
                continue;
            const int scale = scaleOf(columns[j].style);
            // A word that fits the column now must still fit it.
            const int keep = std::max(
                scale, std::min(longestWord(columns[j].text) * scale, chars[j] / scale * scale));
            // A column gives space only down to its longest word, or to its present capacity where
            // that word is already broken: 21 characters with a longest word of 10 can give 11.
            const int give = std::min(missing, std::max(0, chars[j] - keep));
            chars[j] -= give;
            chars[i] += give;
            missing -= give;
        }
        // chars may be partly changed by now; row() then drops it and stacked() measures afresh.
        if (missing > 0)
            return false;
    }
    return true;
}

void Generator::stacked(const std::vector<Column>& columns) {
    const int line = charsPerLine();
    setAlign(Align::left);
    // Two passes, so the other columns come first and the whole ones below them, whatever their
    // order in the row. An empty text is skipped only in the first pass.
    for (const bool whole : {false, true}) {
        for (const Column& c : columns) {
            if (c.whole != whole || (!whole && c.text.isEmpty()))
                continue;
            setBold(c.style.bold);
            setSize(c.style.height, c.style.width);
            const int capacity = std::max(1, line / scaleOf(c.style));
            for (const QString& piece : wrap(c.text, capacity))
                m_bytes.append(encode(pad(piece, capacity, c.style.align))).append(LF);
        }
    }
}

void Generator::row(const std::vector<Column>& columns) {
    std::vector<int> units;
    for (const Column& c : columns)
        units.push_back(c.width);
    std::vector<int> chars = columnChars(m_paper, units);
    if (!makeRoom(columns, chars)) {
        stacked(columns);
        return;
    }

    std::vector<QStringList> pieces;
    std::vector<int> capacity;
    qsizetype lines = 1;
    for (size_t i = 0; i < columns.size(); ++i) {
        const int w = std::max(1, std::clamp(columns[i].style.width, 1, 8));
        // chars counts normal-width characters, so a double-width column of 21 holds 10 of its
        // own.
        capacity.push_back(std::max(1, chars[i] / w));
        pieces.push_back(wrap(columns[i].text, capacity.back()));
        lines = std::max(lines, pieces.back().size());
    }

    // Columns are placed by padding, so the line itself stays left-aligned.
    setAlign(Align::left);
    for (qsizetype line = 0; line < lines; ++line) {
        for (size_t i = 0; i < columns.size(); ++i) {
            const Style& s = columns[i].style;
            setBold(s.bold);
            setSize(s.height, s.width);
            const QString piece = line < pieces[i].size() ? pieces[i][line] : QString();
            m_bytes.append(encode(pad(piece, capacity[i], s.align)));
            // What enlarged characters cannot fill: 21 - 10 * 2 leaves 1, made up with a
            // normal-width blank so that the next column starts on its boundary.
            const int rest = chars[i] - capacity[i] * m_current.width;
            if (rest > 0) {
                setSize(s.height, 1);
                m_bytes.append(QByteArray(rest, ' '));
            }
        }
        m_bytes.append(LF);
    }
}

void Generator::feed(int lines) {
    m_bytes.append(ESC).append('d').append(char(std::clamp(lines, 0, 255)));
}

void Generator::cut() {
    m_bytes.append(QByteArray(5, LF));
    m_bytes.append(GS).append('V').append(char(48));
}

void Generator::drawerKick() {
    m_bytes.append(ESC).append('p').append(char(48)).append(char(51)).append(char(48));
}

void Generator::image(const QImage& source) {
    if (source.isNull())
        return;
    const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
    const int widthBytes = (grey.width() + 7) / 8;
    const int height = grey.height();
    setAlign(Align::center);
    m_bytes.append(GS).append('v').append('0').append(char(0));
    // The header gives the width in bytes and the height in dots, low byte first: 320 by 140 sends
    // 40, 0, 140, 0.
    m_bytes.append(char(widthBytes & 0xFF)).append(char((widthBytes >> 8) & 0xFF));
    m_bytes.append(char(height & 0xFF)).append(char((height >> 8) & 0xFF));
    for (int y = 0; y < height; ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int b = 0; b < widthBytes; ++b) {
            uchar byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = b * 8 + bit;
                // The last byte may reach past the image's edge; the bounds test comes before the
                // read and leaves those bits white. The leftmost pixel is the highest bit.
                if (x < grey.width() && line[x] < 128)
                    byte |= uchar(0x80 >> bit);
            }
            m_bytes.append(char(byte));
        }
    }
}

}  // namespace escpos
