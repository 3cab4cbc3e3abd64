#include "pc/console.h"

#include "host/host.h"
#include "pc/cpu.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/screen_output.h"
#include "pc/video.h"

#include "common/bytescan.h"

#include <algorithm>
#include <cstring>

namespace kestrel::pc {

namespace {

struct ConsoleState {
    int left = 0, top = 0, right = screenColumns - 1, bottom = 24; // 0-based, inclusive
    std::uint8_t attr = 0x07;
    bool direct = true;
    std::uint8_t pendingScan = 0; // second half of an extended key
    bool scanPending = false;
};
ConsoleState con;

void putCell(int col, int row, std::uint8_t ch) {
    if (con.direct) {
        std::uint8_t* m = textMemory();
        m[row * bytesPerRow + col * 2] = ch;
        m[row * bytesPerRow + col * 2 + 1] = con.attr;
    } else {
        Registers r;
        r.setAh(0x02);
        r.setDh(static_cast<std::uint8_t>(row));
        r.setDl(static_cast<std::uint8_t>(col));
        intr(0x10, r);
        r = {};
        r.setAh(0x09);
        r.setAl(ch);
        r.setBl(con.attr);
        r.cx = 1;
        intr(0x10, r);
    }
}

void scrollUp(int lines) {
    // The video BIOS's own scroll, called straight when INT 10h still leads
    // to it: the same routine with the same arguments, without the register
    // round trip.
    if (getVector(0x10) == videoBios) {
        if (lines == 1 && con.left == 0 && con.right == screenColumns - 1)
            scrollRowsUp(con.top, con.bottom, con.attr);
        else
            scrollWindow(con.top, con.left, con.bottom, con.right, lines, con.attr, true);
        return;
    }
    Registers r;
    r.setAh(0x06);
    r.setAl(static_cast<std::uint8_t>(lines));
    r.setBh(con.attr);
    r.setCh(static_cast<std::uint8_t>(con.top));
    r.setCl(static_cast<std::uint8_t>(con.left));
    r.setDh(static_cast<std::uint8_t>(con.bottom));
    r.setDl(static_cast<std::uint8_t>(con.right));
    intr(0x10, r);
}

// The cursor of page 0 in the BIOS data area: column, then row.
std::uint8_t* cursorBytes() {
    return farPointer(bda::segment, bda::cursorPosition);
}
// Stores a cursor inside the window, kept on the screen as setCursor keeps it.
void storeCursor(std::uint8_t* cursor, int col, int row) {
    cursor[0] = static_cast<std::uint8_t>(std::min(col, screenColumns - 1));
    cursor[1] = static_cast<std::uint8_t>(std::min(row, maxScreenRows - 1));
}

// A byte below 20h may act on the console (CR, LF, BS, BEL) and is taken
// one at a time; all others are glyphs.
constexpr std::uint8_t firstGlyphOnly = 0x20;

// Sixteen cells from s[0..16) when none of them is below 20h: the character
// and `attr` as one little-endian word each. False (nothing stored) otherwise.
// The cells are made in a local array, which the stores cannot alias, so the
// compiler may widen the bytes as one vector.
bool storeSixteen(const std::uint8_t* s, std::uint8_t* cells, std::uint16_t attrHigh) {
    std::uint64_t w0, w1;
    std::memcpy(&w0, s, 8);
    std::memcpy(&w1, s + 8, 8);
    if ((bytesBelow(w0, firstGlyphOnly) | bytesBelow(w1, firstGlyphOnly)) != 0) return false;
    std::uint16_t c[16];
    for (int k = 0; k < 16; ++k)
        c[k] = static_cast<std::uint16_t>(s[k] | attrHigh);
    std::memcpy(cells, c, sizeof c);
    return true;
}

// Stores the leading bytes of s[0..n) that are 20h or above as cells in
// `attr`, from `cells` on; returns how many.
std::size_t storeGlyphs(const std::uint8_t* s, std::size_t n, std::uint8_t* cells,
                        std::uint8_t attr) {
    const auto attrHigh = static_cast<std::uint16_t>(attr << 8);
    std::size_t i = 0;
    if (n >= 16) {
        for (;;) {
            // The last block may overlap the one before it: those cells get
            // the same bytes again.
            if (i + 16 > n) i = n - 16;
            if (!storeSixteen(s + i, cells + 2 * i, attrHigh)) break; // the loop below finds it
            i += 16;
            if (i == n) return n;
        }
    }
    for (; i < n && s[i] >= firstGlyphOnly; ++i) {
        cells[2 * i] = s[i];
        cells[2 * i + 1] = attr;
    }
    return i;
}

void fill(int row, int fromCol, int toCol) {
    for (int c = fromCol; c <= toCol; ++c)
        putCell(c, row, ' ');
}

} // namespace

void window(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > screenColumns || y2 > screenRows()) return;
    con.left = x1 - 1;
    con.top = y1 - 1;
    con.right = x2 - 1;
    con.bottom = y2 - 1;
    setCursor(con.left, con.top);
}

int windowLeft() {
    return con.left;
}
int windowTop() {
    return con.top;
}
int windowRight() {
    return con.right;
}
int windowBottom() {
    return con.bottom;
}

void textColor(std::uint8_t colour) {
    con.attr = static_cast<std::uint8_t>((con.attr & 0x70) | (colour & 0x8F));
}
void textBackground(std::uint8_t colour) {
    con.attr = static_cast<std::uint8_t>((con.attr & 0x8F) | ((colour & 0x07) << 4));
}
std::uint8_t textAttr() {
    return con.attr;
}
void setTextAttr(std::uint8_t attr) {
    con.attr = attr;
}

int whereX() {
    return cursorColumn() - con.left + 1;
}
int whereY() {
    return cursorRow() - con.top + 1;
}

void gotoXY(int x, int y) {
    int col = con.left + x - 1, row = con.top + y - 1;
    if (x < 1 || y < 1 || col > con.right || row > con.bottom) return;
    setCursor(col, row);
}

void clrScr() {
    Registers r;
    r.setAh(0x06);
    r.setAl(0);
    r.setBh(con.attr);
    r.setCh(static_cast<std::uint8_t>(con.top));
    r.setCl(static_cast<std::uint8_t>(con.left));
    r.setDh(static_cast<std::uint8_t>(con.bottom));
    r.setDl(static_cast<std::uint8_t>(con.right));
    intr(0x10, r);
    setCursor(con.left, con.top);
}

void clrEol() {
    fill(cursorRow(), cursorColumn(), con.right);
}

void writeChar(std::uint8_t c) {
    std::uint8_t* const cursor = cursorBytes();
    int col = cursor[0], row = cursor[1];
    // A cursor left outside the window (the window changed) comes back in.
    if (col < con.left || col > con.right) col = con.left;
    if (row < con.top) row = con.top;
    if (row > con.bottom) row = con.bottom;
    switch (c) {
    case 7:
        // What was written before the bell is on the screen when it sounds.
        presentScreen(true);
        if (host::current().terminal != nullptr) host::current().terminal->bell();
        return;
    case 8:
        if (col > con.left) --col;
        break;
    case 10: ++row; break;
    case 13: col = con.left; break;
    default:
        putCell(col, row, c);
        if (++col > con.right) {
            col = con.left;
            ++row;
        }
    }
    if (row > con.bottom) {
        scrollUp(1);
        row = con.bottom;
    }
    storeCursor(cursor, col, row);
}

void writeLineEnd() {
    std::uint8_t* const cursor = cursorBytes();
    int row = cursor[1];
    if (row < con.top) row = con.top;
    if (row > con.bottom) row = con.bottom;
    // The cursor after the CR is in place before the LF may scroll, as with
    // writeChar(13) and then writeChar(10).
    storeCursor(cursor, con.left, row);
    if (++row > con.bottom) {
        scrollUp(1);
        row = con.bottom;
    }
    storeCursor(cursor, con.left, row);
}

std::size_t writeGlyphs(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    if (!con.direct) {
        std::size_t i = 0;
        for (; i < n && s[i] >= firstGlyphOnly; ++i)
            writeChar(s[i]);
        return i;
    }
    if (n == 0 || s[0] < firstGlyphOnly) return 0; // the cursor stays as it is
    // The glyphs go straight into video memory a row of the window at a
    // time, with the cursor kept in hand: the same cells and cursor as one
    // writeChar after another.
    std::uint8_t* const mem = memory();
    std::uint8_t* const cursor = mem + linear(bda::segment, bda::cursorPosition);
    std::uint8_t* const m = mem + linear(colourTextSegment, 0); // the text memory
    int col = cursor[0], row = cursor[1];
    if (col < con.left || col > con.right) col = con.left;
    if (row < con.top) row = con.top;
    if (row > con.bottom) row = con.bottom;
    std::size_t i = 0;
    while (i < n) {
        // The window and attribute are read afresh: a scroll may have run.
        const std::size_t room = static_cast<std::size_t>(con.right - col + 1);
        const std::size_t want = std::min(n - i, room);
        const std::size_t done =
            storeGlyphs(s + i, want, m + row * bytesPerRow + col * 2, con.attr);
        i += done;
        col += static_cast<int>(done);
        if (col > con.right) {
            col = con.left;
            if (++row > con.bottom) {
                scrollUp(1);
                row = con.bottom;
            }
        }
        if (done < want) break; // a byte below 20h
    }
    storeCursor(cursor, col, row);
    return i;
}

void write(std::string_view text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        i += writeGlyphs(text.substr(i));
        if (i == n) break;
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') {
            writeLineEnd();
            i += 2;
        } else {
            writeChar(static_cast<std::uint8_t>(text[i++]));
        }
    }
}

void writeLine(std::string_view text) {
    write(text);
    writeLineEnd();
}

Text readLine() {
    Text line;
    for (;;) {
        std::uint8_t k = readKey();
        if (k == 0) {
            readKey(); // an extended key means nothing to line input
            continue;
        }
        if (k == 13) break;
        if (k == 8) {
            if (!line.empty()) {
                line.truncate(line.size() - 1);
                write("\b \b");
            }
            continue;
        }
        if (k < 32 || line.size() >= 255) continue;
        line.append(static_cast<char>(k));
        writeChar(k);
    }
    writeChar(13);
    writeChar(10);
    return line;
}

bool keyPressed() {
    if (con.scanPending) return true;
    Registers r;
    r.setAh(0x01);
    intr(0x16, r);
    return !r.zero();
}

std::uint8_t readKey() {
    if (con.scanPending) {
        con.scanPending = false;
        return con.pendingScan;
    }
    presentScreen(false);
    Registers r;
    r.setAh(0x00);
    intr(0x16, r);
    if (r.al() == 0 || r.al() == 0xE0) {
        // An extended key: 0 now, the scan code next time. E0h marks the grey
        // keys of an enhanced keyboard; the console reports them like the others.
        if (r.al() == 0xE0 && r.ah() == 0) return 0xE0;
        con.pendingScan = r.ah();
        con.scanPending = true;
        return 0;
    }
    return r.al();
}

void delay(std::uint32_t ms) {
    host::Clock& clock = *host::current().clock;
    std::uint64_t end = clock.monotonicMs() + ms;
    presentScreen(false);
    for (;;) {
        std::uint64_t now = clock.monotonicMs();
        if (now >= end) break;
        clock.waitForInput(static_cast<std::uint32_t>(end - now));
        pumpKeyboard();
        tickDevices();
        deliverInterrupts();
    }
}

void textMode(std::uint16_t mode) {
    Registers r;
    r.setAh(0x00);
    r.setAl(static_cast<std::uint8_t>(mode & 0xFF));
    intr(0x10, r);
    if (mode & font8x8) {
        r = {};
        r.ax = 0x1112;
        r.setBl(0);
        intr(0x10, r);
    }
    con.left = 0;
    con.top = 0;
    con.right = screenColumns - 1;
    con.bottom = screenRows() - 1;
    con.attr = 0x07;
}

std::uint16_t lastMode() {
    Registers r;
    r.setAh(0x0F);
    intr(0x10, r);
    std::uint16_t mode = r.al();
    if (screenRows() > 25) mode |= font8x8;
    return mode;
}

void setDirectVideo(bool direct) {
    con.direct = direct;
}
bool directVideo() {
    return con.direct;
}

void resetConsole() {
    con = ConsoleState{};
    con.bottom = screenRows() - 1;
}

} // namespace kestrel::pc
