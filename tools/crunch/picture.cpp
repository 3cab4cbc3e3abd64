#include "crunch/picture.h"

#include <cstdio>

namespace kestrel::tools {

namespace {

constexpr std::uint8_t newLine = 0x18;
constexpr std::uint8_t spaceRun = 0x19;
constexpr std::uint8_t characterRun = 0x1A;
constexpr std::uint8_t firstLiteral = 0x1B;
constexpr int longestRun = 256;
// ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan, white)
// as PC colours (black 0, blue 1, green 2, cyan 3, red 4, magenta 5, brown 6, grey 7).
constexpr int pcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

Picture::Picture() {
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = blankChar;
        cells[i + 1] = blankAttribute;
    }
}

std::string parseAnsiPicture(std::string_view ansi, Picture& picture) {
    picture = Picture{};
    int row = 0, column = 0;
    int foreground = 7, background = 0;
    bool bright = false;
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        auto c = static_cast<std::uint8_t>(ansi[i]);
        if (c == 0x1B && i + 1 < ansi.size() && ansi[i + 1] == '[') {
            std::size_t j = i + 2;
            std::vector<int> params{0};
            while (j < ansi.size() && ((ansi[j] >= '0' && ansi[j] <= '9') || ansi[j] == ';')) {
                if (ansi[j] == ';')
                    params.push_back(0);
                else
                    params.back() = params.back() * 10 + (ansi[j] - '0');
                ++j;
            }
            if (j >= ansi.size()) break;
            char final = ansi[j];
            if (final == 'm') {
                for (int p : params) {
                    if (p == 0) {
                        foreground = 7;
                        background = 0;
                        bright = false;
                    } else if (p == 1) {
                        bright = true;
                    } else if (p >= 30 && p <= 37) {
                        foreground = pcColour[p - 30];
                    } else if (p >= 40 && p <= 47) {
                        background = pcColour[p - 40];
                    }
                }
            } else if (final == 'C') {
                column += params[0] == 0 ? 1 : params[0];
                if (column > pictureColumns) column = pictureColumns;
            }
            i = j;
            continue;
        }
        if (c == '\r') {
            column = 0;
            continue;
        }
        if (c == '\n') {
            ++row;
            continue;
        }
        if (c == 0x1A) break; // end of file, as DOS text ends
        if (column >= pictureColumns) {
            column = 0;
            ++row;
        }
        if (row >= pictureRows)
            return "the drawing is taller than " + std::to_string(pictureRows) + " rows";
        std::size_t at = static_cast<std::size_t>((row * pictureColumns + column) * 2);
        picture.cells[at] = c;
        picture.cells[at + 1] =
            static_cast<std::uint8_t>((background << 4) | foreground | (bright ? 8 : 0));
        ++column;
        if (row + 1 > picture.rows) picture.rows = row + 1;
    }
    return {};
}

std::vector<std::uint8_t> crunchPicture(const Picture& picture) {
    std::vector<std::uint8_t> out;
    int attribute = 0x00; // the expander starts black on black
    auto setAttribute = [&](int wanted) {
        if ((wanted & 0x70) != (attribute & 0x70) || (attribute & 0x80) != 0) {
            out.push_back(static_cast<std::uint8_t>(0x10 + ((wanted >> 4) & 0x07)));
            attribute &= 0x0F;
            attribute |= wanted & 0x70;
        }
        if ((wanted & 0x0F) != (attribute & 0x0F)) {
            out.push_back(static_cast<std::uint8_t>(wanted & 0x0F));
            attribute = (attribute & 0xF0) | (wanted & 0x0F);
        }
    };
    // Lines after the last drawn one stay as the cleared window has them.
    int lastRow = picture.rows - 1;
    while (lastRow >= 0) {
        bool blank = true;
        for (int c = 0; c < pictureColumns && blank; ++c)
            blank = picture.charAt(c, lastRow) == blankChar &&
                    picture.attrAt(c, lastRow) == blankAttribute;
        if (!blank) break;
        --lastRow;
    }
    for (int row = 0; row <= lastRow; ++row) {
        int end = pictureColumns;
        while (end > 0 && picture.charAt(end - 1, row) == blankChar &&
               picture.attrAt(end - 1, row) == blankAttribute)
            --end;
        int column = 0;
        while (column < end) {
            std::uint8_t ch = picture.charAt(column, row);
            std::uint8_t attr = picture.attrAt(column, row);
            int run = 1;
            while (column + run < end && run < longestRun &&
                   picture.charAt(column + run, row) == ch &&
                   picture.attrAt(column + run, row) == attr)
                ++run;
            setAttribute(attr);
            if (ch == ' ' && run >= 3) {
                out.push_back(spaceRun);
                out.push_back(static_cast<std::uint8_t>(run - 1));
            } else if (ch < firstLiteral || run >= 4) {
                out.push_back(characterRun);
                out.push_back(static_cast<std::uint8_t>(run - 1));
                out.push_back(ch);
            } else {
                out.insert(out.end(), static_cast<std::size_t>(run), ch);
            }
            column += run;
        }
        // Even after a line filled to column 80, whose output already runs on
        // into the next, the new-line code is needed: it moves the line start.
        if (row < lastRow) out.push_back(newLine);
    }
    return out;
}

std::string imageSource(const std::vector<std::uint8_t>& stream, std::string_view origin) {
    std::string s;
    s += "// Generated by kestrel-crunch from ";
    s += origin;
    s += "; do not edit.\n";
    s += "// clang-format off\n";
    s += "#include \"app/crunched_screen.h\"\n\nnamespace kestrel::app {\n\n";
    s += "const std::uint8_t closingScreenImage[] = {\n";
    for (std::size_t i = 0; i < stream.size(); ++i) {
        if (i % 12 == 0) s += "   ";
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02X,", stream[i]);
        s += hex;
        if (i % 12 == 11 || i + 1 == stream.size()) s += "\n";
    }
    s += "};\n\nconst std::uint16_t closingScreenImageSize = " + std::to_string(stream.size()) +
         ";\n\n} // namespace kestrel::app\n";
    return s;
}

} // namespace kestrel::tools
