// Adapter detection, the text cursor, saving and restoring the text screen,
// and two small text helpers, all through the video BIOS (INT 10h) and the
// equipment list (INT 11h).
#pragma once

#include "common/pstring.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kestrel::screen {

// One 80 x 25 text screen of character and attribute bytes.
constexpr std::size_t screenSaveBytes = 4000;

struct ScreenSaveState {
    // Empty until the first save: most sessions never save the screen, and a
    // node then holds no copy of one. Restored before any save, the screen
    // is all zero bytes.
    std::vector<std::uint8_t> screenSaveBuffer;
    std::uint16_t screenSaveColumn = 0; // within the console window at the save
    std::uint16_t screenSaveRow = 0;
};
extern ScreenSaveState screenSave;

// Adapter kinds.
constexpr std::uint8_t monochromeAdapter = 0;
constexpr std::uint8_t colourAdapter = 1; // CGA class
constexpr std::uint8_t egaMonochrome = 2; // EGA or VGA, monochrome display
constexpr std::uint8_t egaColour = 3;     // EGA or VGA, colour display

bool egaPresent();
std::uint8_t detectAdapter(); // detected anew on every call
std::uint16_t characterHeight();
std::uint16_t textScreenSegment();
void hideCursor();
void showCursor(); // a two-line underline at the bottom of the cell
// The first 4000 bytes of the text screen and the cursor; a taller screen
// keeps its rows below the 25th as they are.
void saveScreen();
void restoreScreen();
Text upperCaseText(const Text& text);

} // namespace kestrel::screen
