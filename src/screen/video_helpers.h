// Adapter detection, the text cursor, saving and restoring the text screen,
// and two small text helpers.
#pragma once

#include "common/pstring.h"

#include <cstdint>

namespace kestrel::screen {

bool egaPresent();
std::uint8_t detectAdapter(); // 0 mono, 1 CGA, 2 EGA/VGA mono, 3 EGA/VGA colour
std::uint16_t characterHeight();
std::uint16_t textScreenSegment();
void hideCursor();
void showCursor();
void saveScreen();
void restoreScreen();
Text upperCaseText(const Text& text);
Text decimalText(std::int16_t value);

} // namespace kestrel::screen
