// The local console: the text window on the PC screen that the door writes
// to, with one current text attribute, and the console's keyboard and timing
// services. Coordinates are 1-based and relative to the window.
#pragma once

#include "common/pstring.h"

#include <cstdint>
#include <string_view>

namespace kestrel::pc {

constexpr std::uint8_t blinkBit = 0x80; // text colour + 128: blinking

// Sets the window (screen columns x1..x2, rows y1..y2, 1-based) and moves the
// cursor to its top left corner. Corners outside the screen are ignored.
void window(int x1, int y1, int x2, int y2);
// The window's corners, 0-based screen coordinates.
int windowLeft();
int windowTop();
int windowRight();
int windowBottom();

// Foreground 0..15 and the blink bit (128); the background is kept.
void textColor(std::uint8_t colour);
// Background 0..7 (higher values fold); foreground and blink are kept.
void textBackground(std::uint8_t colour);
std::uint8_t textAttr();
void setTextAttr(std::uint8_t attr);

int whereX();
int whereY();
// Positions outside the window are ignored.
void gotoXY(int x, int y);

void clrScr(); // the window, in the current attribute; cursor to 1,1
void clrEol(); // from the cursor to the window's right edge

// Character output: CR, LF, BS and BEL act; everything else is a glyph.
void writeChar(std::uint8_t c);
void write(std::string_view text);
// Writes the leading bytes of `text` that are 20h or above, as write() would;
// returns how many. None of them acts on the console, so a caller that looks
// at the bytes below 20h itself hands the runs between them here.
std::size_t writeGlyphs(std::string_view text);
// CR and LF: the same as writeChar(13) and then writeChar(10).
void writeLineEnd();
template <std::size_t N> void write(const PString<N>& text) {
    write(text.view());
}
void writeLine(std::string_view text = {});
template <std::size_t N> void writeLine(const PString<N>& text) {
    writeLine(text.view());
}

// Line input with echo: Backspace removes the last character, Enter ends the
// line (echoed as CR LF); at most 255 characters.
Text readLine();

// A key is waiting (a held-back scan code counts).
bool keyPressed();
// Next key; an extended key gives 0 and then its scan code on the next call.
std::uint8_t readKey();

// Waits `ms` milliseconds; keys typed meanwhile are kept.
void delay(std::uint32_t ms);

// Text modes: 3 is 80x25 colour; with font8x8 added, 80x50.
constexpr std::uint16_t font8x8 = 0x0100;
void textMode(std::uint16_t mode);
// The current mode, with font8x8 when the screen has more than 25 rows.
std::uint16_t lastMode();

// Direct writes into video memory (true) or through the video BIOS.
void setDirectVideo(bool direct);
bool directVideo();

void resetConsole();

} // namespace kestrel::pc
