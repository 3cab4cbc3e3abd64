// Code page 437 on a Unicode terminal, and PC text attributes as ANSI SGR.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel::host::codec::glyphs {

// The Unicode character the PC's character generator draws for a CP437 byte.
// 00h-1Fh and 7Fh are the IBM symbols (smileys, card suits, arrows, the house),
// not control codes; 00h is drawn blank.
char32_t unicodeOf(std::uint8_t cp437);

// The same character as UTF-8.
std::string utf8Of(std::uint8_t cp437);

// The CP437 byte that draws `c`, when there is one. U+0020 gives 20h, not 00h.
std::optional<std::uint8_t> cp437Of(char32_t c);

// Appends `c` as UTF-8 (1 to 4 bytes).
void appendUtf8(std::string& out, char32_t c);

// The ANSI colour (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white) of a PC colour 0-7 (0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 light grey): the two orders differ in the
// places of blue/red and cyan/brown.
std::uint8_t ansiColour(std::uint8_t pcColour);

// SGR parameters of a PC attribute (bits 0-3 foreground, 4-6 background,
// 7 blink): 30-37 or 90-97 (bright) for the foreground, 40-47 for the
// background, 5 for blink. `sgr` starts from a reset ("\x1b[0;...m");
// `sgrChange` gives only what differs between two attributes (empty when
// nothing does).
std::string sgr(std::uint8_t attribute);
std::string sgrChange(std::uint8_t from, std::uint8_t to);

} // namespace kestrel::host::codec::glyphs
