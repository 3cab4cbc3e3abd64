// The colour text display and its video BIOS (INT 10h), and the equipment
// word (INT 11h). Text memory is 80 columns by 25 or 50 rows at B800:0000,
// two bytes a cell: the CP437 character, then the attribute (bits 0-3
// foreground, 4-6 background, 7 blink).
#pragma once

#include <cstdint>

namespace kestrel::pc {

constexpr int screenColumns = 80;
constexpr int maxScreenRows = 50;
constexpr int bytesPerRow = screenColumns * 2;

// Mode 3 is 80x25 colour text; the 8x8 font turns it into 80x50.
constexpr std::uint8_t colourTextMode = 3;

int screenRows();
std::uint8_t* textMemory(); // B800:0000

// The cursor in the BIOS data area, 0-based screen coordinates.
int cursorColumn();
int cursorRow();
void setCursor(int column, int row);

// A cell of the text screen (0-based); out-of-range cells read as 0.
std::uint8_t cellChar(int column, int row);
std::uint8_t cellAttr(int column, int row);

// What INT 10h functions 06h (up) and 07h (down) do: scrolls the window
// (inclusive 0-based corners, cut to the screen) by `lines` (0 or more than
// its height: clears it), filling the rows that come in with spaces in `attr`.
void scrollWindow(int top, int left, int bottom, int right, int lines, std::uint8_t attr, bool up);
// The same for a window of whole rows (top..bottom) scrolled up by one line,
// the console's line end at the bottom: scrollWindow(top, 0, bottom, 79, 1,
// attr, true) without the general case's work.
void scrollRowsUp(int top, int bottom, std::uint8_t attr);

void videoBios(struct Registers& regs);     // INT 10h
void equipmentList(struct Registers& regs); // INT 11h

// Puts the display into mode 3 with `rows` (25 or 50) rows, cleared.
void resetVideo(int rows);

} // namespace kestrel::pc
