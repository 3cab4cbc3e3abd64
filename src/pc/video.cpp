#include "pc/video.h"

#include "host/host.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/screen_output.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrel::pc {

namespace {

std::uint8_t fontHeight() {
    return peekByte(bda::segment, bda::characterHeight);
}

void setMode(std::uint8_t mode, int rows) {
    // The rows shown until now and the rows of the new mode are blanked.
    // Rows never shown are left as the reset left them: a 25-row screen
    // then writes one page of the node's memory, not the two of 50 rows.
    const int blankRows = std::min(std::max(rows, screenRows()), maxScreenRows);
    pokeByte(bda::segment, bda::videoMode, mode);
    pokeWord(bda::segment, bda::columns, screenColumns);
    pokeWord(bda::segment, bda::pageSize, static_cast<std::uint16_t>(rows * bytesPerRow));
    pokeByte(bda::segment, bda::rowsMinusOne, static_cast<std::uint8_t>(rows - 1));
    std::uint8_t height = rows > 25 ? 8 : 16;
    pokeWord(bda::segment, bda::characterHeight, height);
    // The BIOS's default underline cursor: the last two scan lines but one.
    pokeByte(bda::segment, bda::cursorShape, static_cast<std::uint8_t>(height - 1));
    pokeByte(bda::segment, bda::cursorShape + 1, static_cast<std::uint8_t>(height - 2));
    // Spaces in light grey on black; one copy of a prepared page, since every
    // reset of the machine clears it.
    static const auto blankPage = [] {
        std::array<std::uint8_t, 2 * maxScreenRows * screenColumns> page{};
        for (std::size_t i = 0; i < page.size(); i += 2) {
            page[i] = ' ';
            page[i + 1] = 0x07;
        }
        return page;
    }();
    std::memcpy(textMemory(), blankPage.data(), static_cast<std::size_t>(blankRows) * bytesPerRow);
    setCursor(0, 0);
}

// Spaces in `attr` over `bytes` bytes (whole cells) of a row: four cells
// (one word) at a time, sixteen a round.
inline void blankCells(std::uint8_t* row, std::size_t bytes, std::uint8_t attr) {
    // The multiplication repeats one 16-bit cell in four lanes without a carry between them:
    // attribute 07h gives 0720h, then 0720072007200720h. A little-endian host stores that as 20h
    // 07h pairs, character first.
    const std::uint64_t fourBlanks =
        0x0001000100010001u * static_cast<std::uint64_t>(' ' | (attr << 8));
    std::size_t k = 0;
    for (; k + 32 <= bytes; k += 32) {
        std::memcpy(row + k, &fourBlanks, 8);
        std::memcpy(row + k + 8, &fourBlanks, 8);
        std::memcpy(row + k + 16, &fourBlanks, 8);
        std::memcpy(row + k + 24, &fourBlanks, 8);
    }
    // Cells left after the 32-byte rounds. A full row of 160 bytes is five rounds and leaves none;
    // a window 10 cells wide (20 bytes) is done entirely here. An odd byte count would write one
    // byte too many.
    for (; k < bytes; k += 2) {
        row[k] = ' ';
        row[k + 1] = attr;
    }
}

void teletype(std::uint8_t ch) {
    int col = cursorColumn(), row = cursorRow();
    std::uint8_t* m = textMemory();
    switch (ch) {
    case 7:
        presentScreen(true); // the text before the bell is shown first
        host::current().terminal->bell();
        return;
    case 8:
        if (col > 0) --col;
        break;
    case 10: ++row; break;
    case 13: col = 0; break;
    default:
        m[row * bytesPerRow + col * 2] = ch;
        if (++col >= screenColumns) {
            col = 0;
            ++row;
        }
    }
    if (row >= screenRows()) {
        std::uint8_t attr = m[(screenRows() - 1) * bytesPerRow + 1];
        scrollWindow(0, 0, screenRows() - 1, screenColumns - 1, 1, attr, true);
        row = screenRows() - 1;
    }
    setCursor(col, row);
}

} // namespace

int screenRows() {
    return peekByte(bda::segment, bda::rowsMinusOne) + 1;
}
std::uint8_t* textMemory() {
    return farPointer(colourTextSegment, 0);
}

int cursorColumn() {
    return peekByte(bda::segment, bda::cursorPosition);
}
int cursorRow() {
    return peekByte(bda::segment, bda::cursorPosition + 1);
}
// Rows are limited to the 50-row maximum, not to the current mode: row 60 becomes 49, while row 30
// is kept even with 25 rows showing.
void setCursor(int column, int row) {
    column = std::clamp(column, 0, screenColumns - 1);
    row = std::clamp(row, 0, maxScreenRows - 1);
    pokeByte(bda::segment, bda::cursorPosition, static_cast<std::uint8_t>(column));
    pokeByte(bda::segment, bda::cursorPosition + 1, static_cast<std::uint8_t>(row));
}

std::uint8_t cellChar(int column, int row) {
    if (column < 0 || column >= screenColumns || row < 0 || row >= maxScreenRows) return 0;
    return textMemory()[row * bytesPerRow + column * 2];
}
std::uint8_t cellAttr(int column, int row) {
    if (column < 0 || column >= screenColumns || row < 0 || row >= maxScreenRows) return 0;
    return textMemory()[row * bytesPerRow + column * 2 + 1];
}

// Only the right and bottom edges are cut to the screen; top and left must not be negative.
// Scrolling rows 5 to 10 up by 2 moves rows 7 to 10 onto 5 to 8 and blanks 9 and 10.
void scrollWindow(int top, int left, int bottom, int right, int lines, std::uint8_t attr, bool up) {
    right = std::min(right, screenColumns - 1);
    bottom = std::min(bottom, screenRows() - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    // With the line count equal to the height no row is kept, so the moves below do nothing and
    // the whole window is blanked.
    if (lines <= 0 || lines > height) lines = height;
    std::uint8_t* const corner = textMemory() + top * bytesPerRow + left * 2; // top left cell
    const auto width = static_cast<std::size_t>(right - left + 1) * 2;        // bytes of a row
    const auto kept = static_cast<std::size_t>(height - lines);               // rows that move
    const std::size_t shift = static_cast<std::size_t>(lines) * bytesPerRow;
    if (width == bytesPerRow) {
        // Whole rows: one move of the block.
        if (up)
            std::memmove(corner, corner + shift, kept * bytesPerRow);
        else
            std::memmove(corner + shift, corner, kept * bytesPerRow);
    } else if (up) {
        for (std::size_t r = 0; r < kept; ++r)
            std::memmove(corner + r * bytesPerRow, corner + shift + r * bytesPerRow, width);
    } else {
        // Downward moves start with the lowest row, since going from the top would overwrite rows
        // not yet copied. The test before the decrement also ends the unsigned count properly when
        // no rows are kept.
        for (std::size_t r = kept; r-- > 0;)
            std::memmove(corner + shift + r * bytesPerRow, corner + r * bytesPerRow, width);
    }
    std::uint8_t* row = up ? corner + kept * bytesPerRow : corner;
    for (int r = 0; r < lines; ++r, row += bytesPerRow)
        blankCells(row, width, attr);
}

void scrollRowsUp(int top, int bottom, std::uint8_t attr) {
    bottom = std::min(bottom, screenRows() - 1);
    if (top > bottom) return;
    std::uint8_t* const corner = textMemory() + top * bytesPerRow;
    // One less than the window's height; a single-row window moves nothing and is just blanked.
    const auto kept = static_cast<std::size_t>(bottom - top);
    std::memmove(corner, corner + bytesPerRow, kept * bytesPerRow);
    blankCells(corner + kept * bytesPerRow, bytesPerRow, attr);
}

// Results go back through the same registers. A function or subfunction not handled here leaves
// them as they were.
void videoBios(Registers& r) {
    switch (r.ah()) {
    case 0x00: // set mode: the text modes all come up as 80x25 colour
        // Bit 7 is dropped before the mode is stored, so 83h is recorded as 03h; the screen is
        // cleared either way.
        setMode(static_cast<std::uint8_t>(r.al() & 0x7F), 25);
        break;
    case 0x01: // cursor shape: CH start line (bit 5: hidden), CL end line
        pokeByte(bda::segment, bda::cursorShape, r.cl());
        pokeByte(bda::segment, bda::cursorShape + 1, r.ch());
        break;
    case 0x02: setCursor(r.dl(), r.dh()); break;
    case 0x03:
        r.dx = static_cast<std::uint16_t>((cursorRow() << 8) | cursorColumn());
        r.cx = static_cast<std::uint16_t>((peekByte(bda::segment, bda::cursorShape + 1) << 8) |
                                          peekByte(bda::segment, bda::cursorShape));
        break;
    case 0x06:
    case 0x07: scrollWindow(r.ch(), r.cl(), r.dh(), r.dl(), r.al(), r.bh(), r.ah() == 0x06); break;
    case 0x08:
        r.ax = static_cast<std::uint16_t>((cellAttr(cursorColumn(), cursorRow()) << 8) |
                                          cellChar(cursorColumn(), cursorRow()));
        break;
    case 0x09: { // character and attribute, CX times, from the cursor; the cursor stays
        std::uint8_t* m = textMemory();
        int pos = cursorRow() * screenColumns + cursorColumn();
        // Cells are counted across the whole screen, so a run goes on into the next row and stops
        // at the screen's end: from column 79 of row 24 with CX = 5, 25 rows allow one cell (1999
        // up to 2000).
        int end = std::min(pos + r.cx, screenRows() * screenColumns);
        for (int i = pos; i < end; ++i) {
            m[2 * i] = r.al();
            m[2 * i + 1] = r.bl();
        }
        break;
    }
    case 0x0E: teletype(r.al()); break;
    case 0x0F:
        r.setAl(peekByte(bda::segment, bda::videoMode));
        r.setAh(static_cast<std::uint8_t>(peekWord(bda::segment, bda::columns)));
        r.setBh(0);
        break;
    case 0x11:
        if (r.al() == 0x12 || r.al() == 0x02) { // 8x8 font: 50 rows on a VGA
            std::uint8_t mode = peekByte(bda::segment, bda::videoMode);
            // Changing the font goes through a full mode set, so it also clears the screen and
            // homes the cursor; the mode number stays.
            setMode(mode, 50);
        } else if (r.al() == 0x14 || r.al() == 0x04) { // 8x16 font: 25 rows
            setMode(peekByte(bda::segment, bda::videoMode), 25);
        } else if (r.al() == 0x30) {
            // With 50 rows showing this returns CX = 8 and DL = 49.
            r.cx = fontHeight();
            r.setDl(static_cast<std::uint8_t>(screenRows() - 1));
        }
        break;
    case 0x12:
        if (r.bl() == 0x10) { // EGA information: colour display, 256 KiB
            r.setBh(0);
            r.setBl(3);
            r.cx = 0x0009;
        }
        break;
    default: break;
    }
}

void equipmentList(Registers& r) {
    // One floppy drive, a maths coprocessor, 80-column colour as the initial
    // video mode (bits 5-4 = 10b).
    r.ax = 0x0023;
}

void resetVideo(int rows) {
    // A count other than 50 falls back to 25, so the two supported layouts are the only ones set.
    setMode(colourTextMode, rows == 50 ? 50 : 25);
}

} // namespace kestrel::pc
