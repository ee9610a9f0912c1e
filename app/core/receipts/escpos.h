#pragma once
// A small ESC/POS command generator: styled lines, rows of columns on a 12-unit grid, rules,
// feeds, cuts, the cash-drawer kick and raster images, for 58 mm and 80 mm paper.
// Text is sent as Latin-1; callers make it printable first.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace escpos {

enum class Paper { mm58, mm80 };
enum class Align { left, center, right };

struct Style {
    bool bold = false;
    Align align = Align::left;
    int height = 1;  // 1 or 2
    int width = 1;   // 1 or 2
    bool operator==(const Style&) const = default;
};

struct Column {
    QString text;
    int width = 12;  // grid units; the widths of one row add up to 12
    Style style;
    // Printed whole on one line (an amount): when it does not fit its width, the other columns
    // of the row give way, and when they cannot without breaking their own words, they print
    // on lines of their own above it.
    bool whole = false;
};

// Characters on one line of normal-size text.
int charsPerLine(Paper paper);

// The character widths of columns given in grid units: the boundaries fall at whole
// characters, so a row always fills the line exactly.
std::vector<int> columnChars(Paper paper, const std::vector<int>& units);

// Cuts a text into lines of at most `width` characters, breaking at blanks where it can and
// inside a word only when the word alone is too long.
QStringList wrap(const QString& text, int width);

class Generator {
public:
    explicit Generator(Paper paper);

    Paper paper() const { return m_paper; }
    int charsPerLine() const { return escpos::charsPerLine(m_paper); }

    // The style commands that differ from the current style, the text, a line feed.
    void text(const QString& text, const Style& style = {});
    // A line of '-' across the paper.
    void rule();
    // One line of columns; a text too long for its column continues on the next lines.
    void row(const std::vector<Column>& columns);
    void feed(int lines);
    // Five line feeds and a full cut.
    void cut();
    // Pulse on drawer pin 2.
    void drawerKick();
    // One bit a pixel (grey below 128 prints black), centred. The width is padded with white
    // to a multiple of 8.
    void image(const QImage& image);

    const QByteArray& bytes() const { return m_bytes; }

    static QByteArray encode(const QString& text);

private:
    // Widens the whole columns that do not fit, at the cost of the others; false when the
    // others cannot give enough without breaking a word that fits them now.
    static bool makeRoom(const std::vector<Column>& columns, std::vector<int>& chars);
    // The row with its other columns above, each whole column on a full line of its own.
    void stacked(const std::vector<Column>& columns);
    void applyStyle(const Style& style);
    void setAlign(Align align);
    void setBold(bool bold);
    void setSize(int height, int width);

    Paper m_paper;
    Style m_current;
    QByteArray m_bytes;
};

}  // namespace escpos
