// The local ANSI interpreter: renders the door's output, colour and cursor
// sequences and music included, in the local console window. Rows and
// columns count from 1 at the window's top left corner.
#pragma once

#include "common/pstring.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace kestrel::screen {

// The interpreter's state; it lasts from one write to the next, so a
// sequence may arrive split over any number of writes.
struct AnsiState {
    bool inSequence = false;
    bool afterEscape = false; // the last character was ESC: the next must be '['
    Text sequenceText;        // from the '[' up to and including the final character
    bool boldOn = false;
    bool blinkOn = false;
    std::uint16_t lastForeground = 0; // ANSI colour index 0..7 of the last 30..37
    std::uint16_t savedColumn = 0, savedRow = 0;
    // Per attribute sequence, cleared at its end.
    bool resetGiven = false;      // 0 seen
    bool attributeGiven = false;  // 0, 2, 5, 30..37 or 40..47 seen
    bool foregroundGiven = false; // 30..37 seen
    bool backgroundGiven = false; // 40..47 seen
};
extern AnsiState ansi;

// ANSI colour index (black, red, green, yellow, blue, magenta, cyan, white)
// to PC text colour, normal and bright.
inline constexpr std::array<std::uint8_t, 8> ansiToPcColour = {0, 4, 2, 6, 1, 5, 3, 7};
inline constexpr std::array<std::uint8_t, 8> ansiToPcBright = {8, 12, 10, 14, 9, 13, 11, 15};

// The characters that end a sequence; case matters. Ctrl-N ends music.
inline constexpr std::string_view sequenceEnders = "\x0e"
                                                   "ABCDHJKfkmsu";

void ansiWrite(const Text& text);
void ansiReset();

// Carries out one collected sequence, chosen by its last character.
void runSequence(const Text& sequence);
// One parameter of an attribute sequence ("m" or "J").
void applyAttribute(std::uint16_t n);

} // namespace kestrel::screen
