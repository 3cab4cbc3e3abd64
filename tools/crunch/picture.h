// kestrel-crunch: turns a text-screen picture drawn in ANSI (code page 437,
// SGR colours, CR LF line ends) into the door's crunched screen stream and
// into the C++ source of the constant that holds it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::tools {

constexpr int pictureColumns = 80;
constexpr int pictureRows = 25;
// A cell the picture leaves alone: what a cleared light-grey-on-black window holds.
constexpr std::uint8_t blankChar = ' ';
constexpr std::uint8_t blankAttribute = 0x07;

struct Picture {
    // Character and attribute of each cell, as in text video memory.
    std::array<std::uint8_t, pictureRows * pictureColumns * 2> cells{};
    int rows = 0; // rows the drawing reached
    Picture();
    std::uint8_t charAt(int column, int row) const {
        return cells[static_cast<std::size_t>((row * pictureColumns + column) * 2)];
    }
    std::uint8_t attrAt(int column, int row) const {
        return cells[static_cast<std::size_t>((row * pictureColumns + column) * 2 + 1)];
    }
};

// Reads the drawing: printable bytes, CR, LF, ESC [ ... m (0 reset, 1 bright,
// 30-37, 40-47; blink is not kept, the stream has no code for it) and
// ESC [ n C (cursor forward). A character after column 80 wraps. Other
// sequences are skipped. An error text is returned for a drawing taller than
// the screen.
std::string parseAnsiPicture(std::string_view ansi, Picture& picture);

// The crunched stream that, expanded over a cleared window, gives the picture.
std::vector<std::uint8_t> crunchPicture(const Picture& picture);

// The C++ source defining closingScreenImage and closingScreenImageSize.
std::string imageSource(const std::vector<std::uint8_t>& stream, std::string_view origin);

} // namespace kestrel::tools
