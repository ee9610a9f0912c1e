#pragma once
// Reads what a till sent to a receipt printer back as text: the ESC/POS commands the till's
// generator writes (initialise, code table, alignment, bold, size, feeds, cut, drawer kick,
// raster pictures) are taken out, feeds become empty lines, a picture becomes one line that
// names its size, a cut and a drawer kick become lines of their own. The printed characters
// are Latin-1 and come back as UTF-8.
//
//     const std::string text = support::escposText(bytes);

#include <string>
#include <string_view>

namespace support {

// The marks that stand for what is not text.
inline constexpr std::string_view kEscposCut = "--- cut ---";
inline constexpr std::string_view kEscposDrawer = "[cash drawer opened]";

std::string escposText(std::string_view bytes);

}  // namespace support
