/*
 * Runs byte strings through screen::ansiWrite() and checks what they leave behind: cells, cursor,
 * attribute, sounds and interpreter state. One table of written expectations is fed whole, split
 * at each offset and byte by byte, so partial sequences have to survive between calls. A second
 * set of texts has no written results; there the byte-by-byte picture is the reference for larger
 * pieces in several windows. Console, interpreter, music settings and virtual clock are shared
 * state, so a table case begins with fresh(), then notes the clock, feeds the bytes and checks.
 */
#include "pc/console.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "screen/ansi.h"
#include "screen/music.h"
#include "screen/sounds.h"
#include "support/fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kestrel {
namespace {

using test::Sound;

// A row of the window after the bytes: its characters from column 1 (the
// rest of the row must be blank) and, when given, the attribute of each of
// those characters as two hex digits.
struct Row {
    int row; // 1-based
    // Spaces at the end make no difference to the character check, which pads with blanks, but
    // they extend the attribute check: three spaces with 171717 test that clearing used the
    // current background.
    std::string text;
    // Two digits for each character of text, so the lengths must agree: "abX" goes with 070708. An
    // empty string leaves the row's attributes unchecked.
    std::string attrs = {};
};

struct Case {
    const char* name;
    std::string bytes;
    std::vector<Row> rows; // rows not listed are blank
    // Column first, both counted from 1, whereas the sequences give the row first: ESC[10;20HX
    // ends at 21, 10.
    int column, row;       // the cursor afterwards
    // The high digit holds the background and the blink bit, the low digit the foreground, with 8
    // added for bright. ANSI numbers the colours in another order than the screen does: 31 is red
    // and becomes 4, 34 is blue and becomes 1. So ESC[1;31m gives 04 + 08 = 0C, and blinking light
    // grey is 80 + 07 = 87.
    int attr;              // the console's text attribute afterwards, -1: not checked
    // Left out, this means silence and not "unchecked", because check() compares the list in each
    // case. The figures follow tempo and length: a C at the defaults is 1048, 437, 62; T60 about
    // doubles the last two to 875 and 125, and L8 about halves them to 218 and 31.
    std::vector<Sound> sounds = {};
};

// ESC stays in a literal of its own because a hex escape takes in the hex digits that follow it:
// in a single literal, an A after \x1b would become part of the number.
std::string esc(const std::string& s) {
    return "\x1b" + s;
}

// The results assume the start that fresh() gives: a blank 80 by 24 window, attribute 07 and no
// remembered foreground. Order inside a sequence matters: 1;31 gives 0C but 31;1 gives 04, while a
// later ESC[1m on its own brightens the last foreground. Cursor targets outside the window are
// dropped, not clipped, so ESC[5D in column 3 stays in column 3. The overlong case fills 80 + 80 +
// 80 + 15 = 255 cells, the bracket and 254 digits, before X.
const Case cases[] = {
    {"plain text", "Hello", {{1, "Hello", "0707070707"}}, 6, 1, 0x07},
    // Colours: bold and blink as they stand when the foreground comes.
    {"bold then red is light red", esc("[1;31mX"), {{1, "X", "0C"}}, 2, 1, 0x0C},
    {"red then bold is red", esc("[31;1mX"), {{1, "X", "04"}}, 2, 1, 0x04},
    {"reset is light grey on black", esc("[33;44m") + esc("[0mX"), {{1, "X", "07"}}, 2, 1, 0x07},
    {"reset and bold is white", esc("[0;1mX"), {{1, "X", "0F"}}, 2, 1, 0x0F},
    {"reset and blink is blinking grey", esc("[0;5mX"), {{1, "X", "87"}}, 2, 1, 0x87},
    {"reset, bold and blink is white without blink", esc("[0;1;5mX"), {{1, "X", "0F"}}, 2, 1, 0x0F},
    {"ESC[m first is dark grey", esc("[mX"), {{1, "X", "08"}}, 2, 1, 0x08},
    {"ESC[J first is dark grey", "ab" + esc("[JX"), {{1, "abX", "070708"}}, 4, 1, 0x08},
    {"ESC[1m first is dark grey", esc("[1mX"), {{1, "X", "08"}}, 2, 1, 0x08},
    {"ESC[1m brightens the last foreground",
     esc("[32m") + esc("[1mX"),
     {{1, "X", "0A"}},
     2,
     1,
     0x0A},
    {"ESC[J brightens the last foreground", esc("[31m") + esc("[JX"), {{1, "X", "0C"}}, 2, 1, 0x0C},
    {"ESC[0J acts as ESC[0m", esc("[31;44m") + esc("[0JX"), {{1, "X", "07"}}, 2, 1, 0x07},
    {"blink alone changes no colour", esc("[5mA") + esc("[32mB"), {{1, "AB", "0782"}}, 3, 1, 0x82},
    {"reset clears the background", esc("[44m") + esc("[0mX"), {{1, "X", "07"}}, 2, 1, 0x07},
    {"background after reset stays", esc("[0;44mX"), {{1, "X", "17"}}, 2, 1, 0x17},
    {"background keeps the foreground", esc("[32m") + esc("[41mX"), {{1, "X", "42"}}, 2, 1, 0x42},
    {"all eight foregrounds",
     esc("[30m0") + esc("[31m1") + esc("[32m2") + esc("[33m3") + esc("[34m4") + esc("[35m5") +
         esc("[36m6") + esc("[37m7"),
     {{1, "01234567", "0004020601050307"}},
     9,
     1,
     0x07},
    {"all eight bright foregrounds",
     esc("[1;30m0") + esc("[31m1") + esc("[32m2") + esc("[33m3") + esc("[34m4") + esc("[35m5") +
         esc("[36m6") + esc("[37m7"),
     {{1, "01234567", "080C0A0E090D0B0F"}},
     9,
     1,
     0x0F},
    {"all eight backgrounds",
     esc("[40m0") + esc("[41m1") + esc("[42m2") + esc("[43m3") + esc("[44m4") + esc("[45m5") +
         esc("[46m6") + esc("[47m7"),
     {{1, "01234567", "0747276717573777"}},
     9,
     1,
     0x77},
    {"unknown attributes are ignored",
     esc("[31m") + esc("[4;7;8;38;48;49mX"),
     {{1, "X", "0C"}},
     2,
     1,
     0x0C},
    {"three digits split: 100 is 10 then 0",
     esc("[31m") + esc("[100mX"),
     {{1, "X", "07"}},
     2,
     1,
     0x07},
    {"three digits split: 103 is 10 then 3",
     esc("[31m") + esc("[103mX"),
     {{1, "X", "0C"}},
     2,
     1,
     0x0C},
    {"any single non-digit separates", esc("[1x31mX"), {{1, "X", "0C"}}, 2, 1, 0x0C},
    {"bold and blink persist across sequences",
     esc("[1m") + esc("[5m") + esc("[34mX"),
     {{1, "X", "89"}},
     2,
     1,
     0x89},
    // Clearing.
    {"ESC[2J clears the window", "abc\r\ndef" + esc("[2JX"), {{1, "X"}}, 2, 1, 0x07},
    {"ESC[2m clears the window too", "abc\r\ndef" + esc("[2mX"), {{1, "X"}}, 2, 1, 0x07},
    {"clearing fills with the current attribute",
     esc("[44m") + esc("[2J"),
     {{1, "   ", "171717"}},
     1,
     1,
     0x17},
    {"form feed clears", "abc\x0cX", {{1, "X"}}, 2, 1, 0x07},
    {"ESC[K clears to the end of the row",
     "abcdef" + esc("[1;3H") + esc("[KX"),
     {{1, "abX"}},
     4,
     1,
     0x07},
    {"ESC[k and a parameter",
     "abcdef\r\nghij" + esc("[1;5H") + esc("[2k"),
     {{1, "abcd"}, {2, "ghij"}},
     5,
     1,
     0x07},
    {"clear to end of row in the current attribute",
     "abc" + esc("[1;2H") + esc("[41m") + esc("[K"),
     {{1, "a  ", "074747"}},
     2,
     1,
     0x47},
    // Cursor position.
    {"row 10 column 20", esc("[10;20HX"), {{10, std::string(19, ' ') + "X"}}, 21, 10, 0x07},
    {"ESC[H is the top left", esc("[5;5H") + esc("[HX"), {{1, "X"}}, 2, 1, 0x07},
    {"ESC[;H is the top left", esc("[5;5H") + esc("[;HX"), {{1, "X"}}, 2, 1, 0x07},
    {"ESC[5H is column 1 of row 5", esc("[3;9H") + esc("[5HX"), {{5, "X"}}, 2, 5, 0x07},
    {"f positions as H does", esc("[2;3fX"), {{2, "  X"}}, 4, 2, 0x07},
    {"no row digit: column read at position 3", esc("[;7HX"), {{1, "      X"}}, 8, 1, 0x07},
    {"column of one digit after two-digit row", esc("[12;3HX"), {{12, "  X"}}, 4, 12, 0x07},
    {"the separator is not examined", esc("[3x4HX"), {{3, "   X"}}, 5, 3, 0x07},
    {"row outside the window is ignored", esc("[3;3H") + esc("[25;1HX"), {{3, "  X"}}, 4, 3, 0x07},
    {"row 0 is ignored", esc("[3;3H") + esc("[0;1HX"), {{3, "  X"}}, 4, 3, 0x07},
    {"column beyond 80 is ignored", esc("[3;3H") + esc("[1;81HX"), {{3, "  X"}}, 4, 3, 0x07},
    // Cursor moves.
    {"up", esc("[5;10H") + esc("[2AX"), {{3, "         X"}}, 11, 3, 0x07},
    {"up without a count is one", esc("[5;10H") + esc("[AX"), {{4, "         X"}}, 11, 4, 0x07},
    {"up beyond the top stays", esc("[2;10H") + esc("[2AX"), {{2, "         X"}}, 11, 2, 0x07},
    {"a count of 0 moves nothing", esc("[5;10H") + esc("[0AX"), {{5, "         X"}}, 11, 5, 0x07},
    {"down", esc("[5;10H") + esc("[3BX"), {{8, "         X"}}, 11, 8, 0x07},
    {"down to row 25 is outside the window", esc("[24;1H") + esc("[1BX"), {{24, "X"}}, 2, 24, 0x07},
    {"down beyond 25 stays", esc("[20;1H") + esc("[6BX"), {{20, "X"}}, 2, 20, 0x07},
    {"right up to column 80",
     esc("[1;75H") + esc("[5CX"),
     {{1, std::string(79, ' ') + "X"}},
     1,
     2,
     0x07},
    {"right beyond 80 stays",
     esc("[1;76H") + esc("[5CX"),
     {{1, std::string(75, ' ') + "X"}},
     77,
     1,
     0x07},
    {"ESC[99C in column 1 stays", esc("[99CX"), {{1, "X"}}, 2, 1, 0x07},
    {"right with two digits", esc("[12CX"), {{1, std::string(12, ' ') + "X"}}, 14, 1, 0x07},
    {"right with three digits counts two",
     esc("[123CX"),
     {{1, std::string(12, ' ') + "X"}},
     14,
     1,
     0x07},
    {"left", esc("[1;10H") + esc("[9DX"), {{1, "X"}}, 2, 1, 0x07},
    {"ESC[5D in column 3 stays", "ab" + esc("[5DX"), {{1, "abX"}}, 4, 1, 0x07},
    // Save and restore.
    {"save and restore the cursor",
     esc("[3;7H") + esc("[s") + esc("[10;1Hab") + esc("[uX"),
     {{3, "      X"}, {10, "ab"}},
     8,
     3,
     0x07},
    {"restore before any save is ignored", "ab" + esc("[uX"), {{1, "abX"}}, 4, 1, 0x07},
    // Not a sequence after all.
    {"ESC ( shows the ESC glyph and drops the (",
     esc("(A"),
     {{1, "\x1b"
          "A"}},
     3,
     1,
     0x07},
    {"ESC not followed by [ cancels bold",
     esc("[1m") + esc("(") + esc("[31mX"),
     {{1, "\x1bX", "0804"}},
     3,
     1,
     0x04},
    {"ESC not followed by [ drops what was collected",
     esc("[1;") + esc("x") + "3m",
     {{1, "\x1b"
          "3m"}},
     4,
     1,
     0x07},
    {"ESC inside a sequence keeps the text",
     esc("[1;") + esc("[31mX"),
     {{1, "X", "0C"}},
     2,
     1,
     0x0C},
    {"ESC ESC [ starts a sequence", "\x1b\x1b[32mX", {{1, "X", "02"}}, 2, 1, 0x02},
    {"lower case h does not end a sequence",
     esc("[2hXY") + esc("[0mZ"),
     {{1, "Z", "07"}},
     2,
     1,
     0x07},
    // Control characters.
    {"TAB after AB", "AB\tC", {{1, "AB     C"}}, 9, 1, 0x07},
    {"TAB from column 1 ends in column 8", "\tX", {{1, "       X"}}, 9, 1, 0x07},
    {"TAB from column 8 ends in column 16", "1234567\tX", {{1, "1234567        X"}}, 17, 1, 0x07},
    {"TAB in the last column wraps",
     std::string(79, 'a') + "\tX",
     {{1, std::string(79, 'a') + " "}, {2, "       X"}},
     9,
     2,
     0x07},
    {"TAB inside a sequence acts at once",
     esc("[1\t;31mX"),
     {{1, "       X", "070707070707070C"}},
     9,
     1,
     0x0C},
    {"FF inside a sequence acts at once",
     "ab" + esc("[1;\x0c"
                "31mX"),
     {{1, "X", "0C"}},
     2,
     1,
     0x0C},
    {"CR inside a sequence abandons it",
     "ab" + esc("[1;3\r") + esc("[32mX"),
     {{1, "abX", "070702"}},
     4,
     1,
     0x02},
    {"CR LF BS act as the console does", "abc\r\nde\bX", {{1, "abc"}, {2, "dX"}}, 3, 2, 0x07},
    {"BEL changes no cell",
     "a\x07"
     "b",
     {{1, "ab"}},
     3,
     1,
     0x07},
    {"other control codes are glyphs", "\x01\x0e\x1a", {{1, "\x01\x0e\x1a"}}, 4, 1, 0x07},
    {"the window scrolls at its bottom",
     esc("[24;1H") + "a\r\nb",
     {{23, "a"}, {24, "b"}},
     2,
     24,
     0x07},
    // The 255-character cut.
    {"an overlong sequence runs by its last character",
     esc("[" + std::string(300, '1') + "mX"),
     {{1, "[" + std::string(79, '1')},
      {2, std::string(80, '1')},
      {3, std::string(80, '1')},
      {4, std::string(15, '1')},
      {5, "X"}},
     2,
     5,
     0x07},
    // Music.
    {"music plays and ends at Ctrl-N", esc("[MC\x0eX"), {{1, "X"}}, 2, 1, 0x07, {{1048, 437, 62}}},
    {"music with the foreground option", esc("[MFT60C\x0e"), {}, 1, 1, 0x07, {{1048, 875, 125}}},
    {"music with the background option and notes A to D",
     esc("[MBL8ABCD\x0e"),
     {},
     1,
     1,
     0x07,
     {{1760, 218, 31}, {1976, 218, 31}, {1048, 218, 31}, {1176, 218, 31}}},
    {"music with lower case enders",
     esc("[Mcfmsu\x0e"),
     {},
     1,
     1,
     0x07,
     {{1048, 437, 62}, {1400, 437, 62}}},
    {"CR abandons music", esc("[MC\rX"), {{1, "X"}}, 2, 1, 0x07},
    {"music text cut at 255 runs by its last character",
     esc("[M" + std::string(300, 'C') + "\x0e"),
     {},
     2,
     1,
     0x07},
    {"Ctrl-N after another introducer plays the rest",
     esc("[xE\x0e"),
     {},
     1,
     1,
     0x07,
     {{1320, 437, 62}}},
};

// Turns raw attribute bytes into the digits used in the table, so that a mismatch prints as
// readable text.
std::string hex(const std::string& attrs) {
    std::string out;
    for (char ch : attrs) {
        // Where char is signed, an attribute such as 87 would otherwise reach snprintf as a
        // negative int, print as FFFFFF87 and be cut to FF by the three-byte buffer.
        auto a = static_cast<unsigned char>(ch);
        char b[3];
        std::snprintf(b, sizeof b, "%02X", a);
        out += b;
    }
    return out;
}

class AnsiTest : public test::KestrelTest {
protected:
    void fresh() {
        pc::reset();
        // ansiReset() alone is not enough between cases: it keeps the last foreground and the
        // saved cursor, as ResetKeepsColourMemoryAndSavedCursor shows. A case such as ESC[1m
        // first, which expects 08, or a restore before any save needs both forgotten.
        test::resetModules();
        pc::window(1, 1, 80, 24); // the status line stays outside
        screen::ansiReset();
    }

    // Feeds the bytes in the given pieces (each cut into writes of at most
    // 255) and checks the outcome.
    void feed(const std::vector<std::string>& pieces) {
        // Pieces are cut one by one and not joined, so a split chosen by a test stays a boundary
        // between two calls. The overlong case has 304 bytes and therefore takes two writes, 255
        // and 49, even when it is fed whole.
        for (const std::string& p : pieces)
            for (std::size_t at = 0; at < p.size(); at += 255)
                screen::ansiWrite(Text(std::string_view(p).substr(at, 255)));
    }

    // fromMs is the clock reading from before the bytes were fed; together with the present time
    // it bounds the sounds that belong to this case.
    void check(const Case& c, std::uint64_t fromMs) {
        std::vector<std::string> expected(24), attrs(24);
        for (const Row& r : c.rows) {
            // Rows are given from 1 and stored from 0. A row outside 1 to 24 in the table would
            // index outside both vectors.
            expected[static_cast<std::size_t>(r.row - 1)] = r.text;
            attrs[static_cast<std::size_t>(r.row - 1)] = r.attrs;
        }
        for (int row = 0; row < 24; ++row) {
            const std::string& want = expected[static_cast<std::size_t>(row)];
            std::string got = screenRow(row);
            // The padding makes stray characters to the right of the text fail. The text may be at
            // most 80 long, because the subtraction is unsigned and would wrap.
            EXPECT_EQ(got, want + std::string(80 - want.size(), ' ')) << "row " << row + 1;
            const std::string& wantAttrs = attrs[static_cast<std::size_t>(row)];
            if (!wantAttrs.empty()) {
                std::string gotAttrs;
                for (std::size_t col = 0; col < want.size(); ++col)
                    gotAttrs += static_cast<char>(attrAt(static_cast<int>(col), row));
                EXPECT_EQ(hex(gotAttrs), wantAttrs) << "row " << row + 1;
            }
        }
        // Index 24 is the 25th row, just below the window. Scrolling and clearing must leave it
        // alone, for instance when a CR LF in row 24 moves the window up.
        EXPECT_EQ(screenRow(24), std::string(80, ' ')) << "the status row";
        EXPECT_EQ(pc::whereX(), c.column);
        EXPECT_EQ(pc::whereY(), c.row);
        if (c.attr >= 0) {
            EXPECT_EQ(pc::textAttr(), c.attr);
        }
        EXPECT_EQ(test::soundsBetween(fromMs, host.virtualClock.now), test::asHeard(c.sounds));
        // A table entry that ends inside a sequence fails here, even if its picture is right.
        EXPECT_FALSE(screen::ansi.inSequence);
    }

    void runWhole(const Case& c) {
        fresh();
        // Read after fresh() and before feed(), so that the interval covers the sounds of this
        // case and not those of the one before.
        std::uint64_t from = host.virtualClock.now;
        feed({c.bytes});
        check(c, from);
    }
};

TEST_F(AnsiTest, Whole) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runWhole(c);
    }
}

TEST_F(AnsiTest, SplitAtEveryOffset) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // k stops at size - 1, so both halves hold at least one byte. For ESC[1;31mX the cut falls
        // after ESC, then inside the parameters, then on each side of the final m.
        for (std::size_t k = 1; k < c.bytes.size(); ++k) {
            SCOPED_TRACE("split at " + std::to_string(k));
            fresh();
            std::uint64_t from = host.virtualClock.now;
            feed({c.bytes.substr(0, k), c.bytes.substr(k)});
            check(c, from);
            // HasFailure() looks at the test so far, and the return leaves the whole test, not
            // just the current case.
            if (HasFailure()) return; // one failing split tells enough
        }
    }
}

TEST_F(AnsiTest, ByteByByte) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        std::uint64_t from = host.virtualClock.now;
        std::vector<std::string> bytes;
        // The count-and-character constructor makes a one-byte string, so each byte becomes a call
        // of its own in feed().
        for (char b : c.bytes)
            bytes.emplace_back(1, b);
        feed(bytes);
        check(c, from);
    }
}

// Whole texts against one byte a time, in windows of every kind: the glyph
// runs the interpreter hands to the console, the control bytes it leaves to
// the console and the sequences split anywhere must give the same picture
// (all 50 rows of text memory, cursor, attribute) and interpreter state.
struct AnsiWindow {
    const char* name;
    // Corners counted from 1, both inclusive: 10, 5, 30, 12 is 21 columns by 8 rows.
    int x1, y1, x2, y2;
    bool fiftyRows;
};

// The shapes strain wrapping in different ways. In the 21-column window a line of 78 glyphs takes
// four rows (3 * 21 = 63, 15 left over), and with one column each glyph ends its row.
const AnsiWindow ansiWindows[] = {
    {"the screen but the status row", 1, 1, 80, 24, false},
    {"a window in the middle", 10, 5, 30, 12, false},
    {"a window at the right edge", 70, 3, 80, 10, false},
    {"one column", 40, 2, 40, 6, false},
    {"fifty rows", 1, 1, 80, 50, true},
};

// Gives n glyph bytes and no control codes: a letter at every fifth place, otherwise a byte from
// B0 to DF (B0 + 47). Neighbouring bytes differ, so a run written one cell off changes the
// picture.
std::string artLine(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>(i % 5 == 0 ? 'A' + i % 26 : 0xB0 + i % 48);
    return s;
}

const std::vector<std::pair<const char*, std::string>>& ansiTexts() {
    // Built at the first call and handed out by reference after that. The texts put their
    // difficulties between glyph runs: 81 glyphs pass column 80, and 60 line feeds scroll even the
    // fifty-row window.
    static const std::vector<std::pair<const char*, std::string>> texts = {
        {"message lines", artLine(78) + "\r\n" + artLine(78) + "\r\n" + artLine(81) + "\r\n"},
        {"colour every few cells", esc("[1;33;44m") + artLine(5) + esc("[0;32m") + artLine(17) +
                                       esc("[5;31m") + artLine(3) + "\r\n" + esc("[0m") +
                                       artLine(40)},
        {"cursor moves between runs", artLine(20) + esc("[5D") + "xy" + esc("[2A") + artLine(16) +
                                          esc("[3;4H") + artLine(33) + esc("[s") + esc("[10C") +
                                          "z" + esc("[u") + "w"},
        {"tab, form feed, CR, BS and bell between glyphs",
         "ab\tc" + artLine(10) + "\t\b\b\a" + artLine(9) + "\rQ\x0c" + artLine(30) + "\r\n\n"},
        {"line ends at the bottom", artLine(30) + std::string(60, '\n') + "\r" + artLine(90)},
        {"clear to the end of the row in a run", artLine(50) + "\r" + artLine(7) + esc("[K") + "!"},
        {"ESC that starts no sequence", "a\x1b"
                                        "b" +
                                            artLine(20) + "\x1b\x1b[1mC"},
        {"CR inside a sequence", esc("[1;3") + "\r" + artLine(12) + esc("[3") + "\r\n"},
        {"control bytes as glyphs",
         std::string("\x01\x02\x0b\x0e\x10\x1a\x1f\x7f", 8) + artLine(20)},
    };
    return texts;
}

TEST_F(AnsiTest, RunsLeaveWhatByteByByteLeaves) {
    // The defaulted comparison looks at these members and nothing else, so state added to the
    // interpreter needs a member here to be covered. The open sequence and the bold and blink
    // flags catch runs that look right but would make later bytes come out differently.
    struct Picture {
        std::vector<std::uint8_t> memory;
        int column, row;
        std::uint8_t attr;
        bool inSequence;
        std::string sequence;
        bool bold, blink;
        std::uint16_t lastForeground;
        bool operator==(const Picture&) const = default;
    };
    auto picture = [] {
        const std::uint8_t* m = pc::textMemory();
        // The bytes are copied because textMemory() points to memory that the next prepare() fills
        // again. Taking the screen and not just the window makes writes outside the window count.
        return Picture{std::vector<std::uint8_t>(m, m + pc::maxScreenRows * pc::bytesPerRow),
                       pc::cursorColumn(),
                       pc::cursorRow(),
                       pc::textAttr(),
                       screen::ansi.inSequence,
                       screen::ansi.sequenceText.str(),
                       screen::ansi.boldOn,
                       screen::ansi.blinkOn,
                       screen::ansi.lastForeground};
    };
    for (const AnsiWindow& w : ansiWindows) {
        SCOPED_TRACE(w.name);
        // Runs before the reference and again before each piece size, so that both pictures grow
        // from the same start. The window is set last, after the mode and the pattern have dealt
        // with the screen as a whole.
        auto prepare = [&] {
            fresh();
            pc::textMode(w.fiftyRows ? 3 + pc::font8x8 : 3);
            // With a pattern in place of blanks, a clear or scroll that touches too much or too
            // little leaves a visible difference.
            fillScreenWithPattern();
            pc::window(w.x1, w.y1, w.x2, w.y2);
        };
        for (const auto& [name, bytes] : ansiTexts()) {
            SCOPED_TRACE(name);
            prepare();
            // One byte a call leaves no run of glyphs to hand over together, which makes this the
            // reference for the longer pieces.
            for (char b : bytes)
                screen::ansiWrite(Text(std::string_view(&b, 1)));
            const Picture want = picture();
            // 255 is also the longest write in feed(); 16 and 5 cut the texts in other places.
            // With 5, ESC[1;33;44m arrives as ESC[1;3 and 3;44m.
            for (std::size_t piece : {std::size_t{255}, std::size_t{16}, std::size_t{5}}) {
                SCOPED_TRACE("pieces of " + std::to_string(piece));
                prepare();
                for (std::size_t at = 0; at < bytes.size(); at += piece)
                    screen::ansiWrite(Text(std::string_view(bytes).substr(at, piece)));
                const Picture got = picture();
                // Compared as a bool, so that a mismatch does not print the whole text memory; the
                // block below names the first differing byte.
                EXPECT_TRUE(got == want);
                if (!(got == want)) {
                    for (std::size_t i = 0; i < want.memory.size(); ++i)
                        if (got.memory[i] != want.memory[i]) {
                            // Dividing the index by pc::bytesPerRow gives the row; an even index
                            // is a character, an odd one an attribute.
                            ADD_FAILURE() << "first difference at byte " << i;
                            break;
                        }
                    EXPECT_EQ(got.column, want.column);
                    EXPECT_EQ(got.row, want.row);
                    EXPECT_EQ(got.attr, want.attr);
                    return;
                }
            }
        }
    }
}

TEST_F(AnsiTest, ResetKeepsColourMemoryAndSavedCursor) {
    screen::ansiWrite(Text(esc("[3;5H") + esc("[s") + esc("[1;34m") + esc("[5m")));
    // O2 moves the octave off its default, and the text stops inside a sequence on purpose, so
    // that ansiReset() has something to drop.
    screen::ansiWrite(Text(esc("[MO2\x0e") + esc("[1;")));
    EXPECT_TRUE(screen::ansi.inSequence);
    screen::ansiReset();
    EXPECT_FALSE(screen::ansi.inSequence);
    EXPECT_TRUE(screen::ansi.sequenceText.empty());
    EXPECT_FALSE(screen::ansi.boldOn);
    EXPECT_FALSE(screen::ansi.blinkOn);
    // This is the ANSI number, 34 - 30 = 4, without the bright bit; the attribute for the same
    // blue holds 1.
    EXPECT_EQ(screen::ansi.lastForeground, 4);
    EXPECT_EQ(screen::ansi.savedColumn, 5);
    EXPECT_EQ(screen::ansi.savedRow, 3);
    EXPECT_EQ(screen::music.musicOctave, 4); // the music settings are back at their defaults
}

TEST_F(AnsiTest, MusicSettingsCarryFromSequenceToSequence) {
    pc::window(1, 1, 80, 24);
    screen::ansiWrite(Text(esc("[MO2\x0e")));
    // Read after the octave command, so that the interval covers the second sequence alone.
    std::uint64_t from = host.virtualClock.now;
    screen::ansiWrite(Text(esc("[MC\x0e")));
    // At the default octave 4 the same C is 1048. Two octaves lower it halves twice, 1048 / 4 =
    // 262, so the end of a music sequence must not put the settings back.
    EXPECT_EQ(test::soundsBetween(from, host.virtualClock.now), test::asHeard({{262, 437, 62}}));
}

TEST_F(AnsiTest, FollowsTheWindow) {
    // Rows and columns count from the window's corner.
    pc::window(11, 6, 50, 20);
    screen::ansiReset();
    screen::ansiWrite(Text(esc("[2;3HX") + esc("[s") + esc("[1;1H") + esc("[uY")));
    // cellChar() counts from 0 on the screen: window column 3 is 11 + 3 - 1 = 13, hence 12, and
    // row 2 is 6 + 2 - 1 = 7, hence 6.
    EXPECT_EQ(pc::cellChar(12, 6), 'X');
    // The save came after X and so holds column 4; Y lands beside X in spite of the move to the
    // corner in between.
    EXPECT_EQ(pc::cellChar(13, 6), 'Y');
    EXPECT_EQ(pc::whereX(), 5);
    EXPECT_EQ(pc::whereY(), 2);
}

TEST_F(AnsiTest, TabInANarrowWindowEnds) {
    pc::window(1, 1, 5, 24);
    screen::ansiReset();
    screen::ansiWrite(Text("\tX"));
    // No column of a 5-column window is a multiple of 8: after the first
    // space the tab stops once it has written the window's width and eight
    // more (14 spaces in all), and X follows them.
    EXPECT_EQ(screenText(0), "");
    // The 14 spaces fill two rows of five and four cells of the third, which leaves the fifth for
    // X.
    EXPECT_EQ(screenRow(2).substr(0, 5), "    X");
    // X goes into the last column, and the cursor wraps at once to the start of row 4.
    EXPECT_EQ(pc::whereX(), 1);
    EXPECT_EQ(pc::whereY(), 4);
}

} // namespace
} // namespace kestrel
