#pragma once
// Reads what a till sent to a receipt printer back the way the printer lays it out: the ESC/POS
// commands the till's generator writes (initialise, code table, alignment, bold, size, feeds,
// cut, drawer kick, raster pictures) are taken out, feeds become empty lines, a picture becomes
// one line that names its size, a cut and a drawer kick become lines of their own. The printed
// characters are Latin-1.
//
//     const std::string text = support::escposText(bytes);            // UTF-8, forgiving
//     const QList<support::PrintedLine> lines = support::readEscPos(bytes);  // strict
//
// escposText skips what it does not know and stops where the stream is cut short, as the demo
// shop's printer must. readEscPos throws std::runtime_error for an unknown command, a control
// character in the text or a command cut short, so that a test sees any stray byte.

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>
#include <string_view>

namespace support {

// The marks that stand for what is not text.
inline constexpr std::string_view kEscposCut = "--- cut ---";
inline constexpr std::string_view kEscposDrawer = "[cash drawer opened]";

std::string escposText(std::string_view bytes);

struct PrintedLine {
    QString text;   // the characters, or the mark that stands for a cut, drawer kick or picture
    int cells = 0;  // the width the characters take on paper, in normal-size characters
};

QList<PrintedLine> readEscPos(const QByteArray& bytes);

}  // namespace support
