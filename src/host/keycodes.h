// BIOS key words of a US PC keyboard: scan code in the high byte, character
// in the low byte. Extended keys (cursor, function and ALT keys) carry
// character 0.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrel::host::keycodes {

// Scan codes of the extended keys.
namespace scan {
constexpr std::uint8_t f1 = 0x3B, f10 = 0x44, f11 = 0x85, f12 = 0x86;
constexpr std::uint8_t home = 0x47, up = 0x48, pageUp = 0x49, left = 0x4B, right = 0x4D;
constexpr std::uint8_t end = 0x4F, down = 0x50, pageDown = 0x51, insert = 0x52, del = 0x53;
} // namespace scan

// The keyboard's three letter rows, left to right, in lower case. The keys of
// a row have consecutive scan codes from the row's first. Both the key words
// typed here and the door's ALT hot keys (which letter a scan code is) come
// from this table.
struct LetterRow {
    std::uint8_t firstScan;
    std::string_view letters;
};
inline constexpr std::array<LetterRow, 3> letterRows{{
    {0x10, "qwertyuiop"},
    {0x1E, "asdfghjkl"},
    {0x2C, "zxcvbnm"},
}};

constexpr std::uint16_t extended(std::uint8_t scanCode) {
    return static_cast<std::uint16_t>(scanCode << 8);
}

// The key word a character typed on its own gives (Ctrl-letters included:
// Ctrl-A is 1E01h). Characters above 127 come from the numeric pad (ALT and
// the code): scan code 0.
std::uint16_t plainKeyWord(std::uint8_t c);

// ALT with a character: the letter and digit rows give their scan codes with
// character 0 (ALT-C is 2E00h); other characters have no ALT key word (0).
std::uint16_t altKeyWord(std::uint8_t c);

// F1..F12 (n = 1..12).
std::uint16_t functionKey(int n);

} // namespace kestrel::host::keycodes
