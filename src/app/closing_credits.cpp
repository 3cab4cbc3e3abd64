#include "app/closing_credits.h"

#include "app/program.h"
#include "common/numbers.h"
#include "session/output.h"

namespace kestrel::app {

const std::array<std::string_view, 5> creditLines = {
    "Tallgrass Doorworks",    // the maker
    "Coded by Ilse Varnhold", // the author
    "The Kettle Hole BBS",    // the maker's board
    "HedgeNet Node 7:204/11", // its network
    "(555) 014-2290",         // its data line
};

namespace {

constexpr std::string_view esc = "\x1b[";
// Bright white on black: the thanks line.
constexpr std::string_view thanksColour = "\x1b[0;1m";
constexpr std::string_view magenta = "\x1b[0;35m";
// While bold is on, 37 is bright white and 35 bright magenta.
constexpr std::array<std::string_view, 5> runColours = {"", "\x1b[1m", "\x1b[37m", "\x1b[35m",
                                                        "\x1b[0;35m"};
// Attribute reset and back to column 1 (255 columns left stops at the edge).
constexpr std::string_view creditsEnd = "\x1b[0m\x1b[255D";

Text spaces(int n) {
    Text out;
    for (int i = 0; i < n; ++i)
        out += ' ';
    return out;
}

Text cursorForward(int n) {
    return esc + decimal(n) + "C";
}

} // namespace

int creditIndent(std::size_t length) {
    // Texts of 12 to 25 characters get indents of 32 to 26.
    return 38 - static_cast<int>(length / 2);
}

Text colourRuns(std::string_view text) {
    Text out;
    std::size_t from = 0;
    for (std::size_t run = 0; run < runColours.size(); ++run) {
        // Run boundaries at the fifths of the text, rounded.
        std::size_t to = (text.size() * (run + 1) * 2 + 5) / 10;
        out += runColours[run];
        out += text.substr(from, to - from);
        from = to;
    }
    return out;
}

void closingCredits() {
    session::doorClearScreen();
    bool ansi = program.colourMessages;
    if (ansi) {
        Text thanks("\x1b[40m");
        thanks += cursorForward(25);
        thanks += thanksColour;
        thanks += creditsThanks;
        session::doorWriteLine(thanks);
    } else {
        session::doorWriteLine(spaces(25) + Text(creditsThanks));
    }
    for (std::size_t i = 0; i < creditLines.size(); ++i) {
        if (i < 2) session::doorWriteLine("");
        std::string_view text = creditLines[i];
        int indent = creditIndent(text.size());
        if (!ansi) {
            session::doorWriteLine(spaces(indent) + Text(text));
            continue;
        }
        Text line = cursorForward(indent);
        if (i == 0) line += magenta;
        line += colourRuns(text);
        if (i + 1 == creditLines.size()) line += creditsEnd;
        session::doorWriteLine(line);
    }
}

} // namespace kestrel::app
