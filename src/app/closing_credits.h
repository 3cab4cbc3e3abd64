// The thanks and credit lines the caller sees after the last key: plain text
// for a plain terminal, or with a bright magenta and white band through each
// credit line for an ANSI terminal.
#pragma once

#include "common/pstring.h"

#include <array>
#include <string_view>

namespace kestrel::app {

// The thanks line's text; it starts in column 26.
inline constexpr std::string_view creditsThanks = "Thanks for using a piece of...";

// Maker, author, the maker's board, its affiliation, its telephone number.
extern const std::array<std::string_view, 5> creditLines;

// Columns to the left of a credit text of `length` characters, so that it
// stands centred under the thanks line.
int creditIndent(std::size_t length);

// The ANSI colouring of one credit text: five runs, magenta, bright magenta,
// bright white, bright magenta, magenta. The first run takes the colour that
// is already set.
Text colourRuns(std::string_view text);

// Clears the screen and sends the eight lines, plain or ANSI by colourMessages.
void closingCredits();

} // namespace kestrel::app
