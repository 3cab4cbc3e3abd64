/*
 * Drives the console through its public calls and checks the cells in text memory, the cursor, the
 * attribute and the scripted host's bells, keys and clock. ConsoleTest pins down single behaviours
 * with hand-worked results. ConsoleRunsTest compares instead: prepare sets a known start, one
 * writeChar per byte gives the wanted Picture, and the same bytes sent through pc::write must
 * reproduce it. That second half needs prepare before every run and the original INT 10h routine
 * put back after a hooked one.
 */
#include "host/keycodes.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/video.h"
#include "support/fixture.h"

#include <string>
#include <vector>

namespace kestrel {
namespace {

class ConsoleTest : public test::KestrelTest {};

TEST_F(ConsoleTest, ScrollsInsideTheWindowOnly) {
    pc::window(1, 1, 80, 24);
    for (int i = 1; i <= 24; ++i)
        pc::writeLine("line " + std::to_string(i));
    pc::gotoXY(1, 1);
    // setCursor takes 0-based screen positions and is not bound to the window, unlike gotoXY, so
    // this reaches the status row.
    pc::setCursor(0, 24);
    for (int c = 0; c < 80; ++c)
        pc::memory()[pc::linear(0xB800, static_cast<std::uint16_t>(24 * 160 + c * 2))] = 'S';
    pc::gotoXY(1, 24);
    pc::textBackground(1);
    pc::write("last");
    pc::writeLine();
    // The 24-line window scrolled: line 1 is gone, the status row is untouched.
    EXPECT_EQ(screenText(0), "line 3");
    EXPECT_EQ(screenText(21), "line 24");
    EXPECT_EQ(screenText(22), "last");
    EXPECT_EQ(screenText(23), "");
    // Background 1 over the foreground 7 still in force gives 17h.
    EXPECT_EQ(attrAt(0, 23), 0x17); // the new row in the current attribute
    EXPECT_EQ(screenRow(24), std::string(80, 'S'));
    EXPECT_EQ(pc::whereY(), 24);
}

TEST_F(ConsoleTest, ControlCharacters) {
    pc::window(5, 3, 20, 10);
    pc::write("ab");
    // BS only moves the cursor back; the X then overwrites the b.
    pc::writeChar(8);
    pc::write("X");
    // Window column 5, row 3 is 0-based column 4 of screen row 2, hence the substr.
    EXPECT_EQ(screenText(2).substr(4), "aX");
    pc::writeChar(13);
    pc::writeChar(8); // BS in the first column stays
    EXPECT_EQ(pc::whereX(), 1);
    int bells = host.scriptedTerminal.bells;
    pc::writeChar(7);
    EXPECT_EQ(host.scriptedTerminal.bells, bells + 1);
    EXPECT_EQ(screenText(2).substr(4), "aX"); // BEL changed no cell
    pc::writeChar(10);                        // LF keeps the column
    pc::write("c");
    // The LF left the cursor in column 1 of the second row, so one glyph brings it to column 2.
    EXPECT_EQ(pc::whereX(), 2);
    EXPECT_EQ(pc::whereY(), 2);
}

TEST_F(ConsoleTest, WrapAtTheLastColumn) {
    pc::window(1, 1, 80, 24);
    pc::write(std::string(79, '-'));
    EXPECT_EQ(pc::whereX(), 80);
    pc::write("|");
    // Writing the 80th column moves the cursor to the next row at once.
    EXPECT_EQ(pc::whereX(), 1);
    EXPECT_EQ(pc::whereY(), 2);
    EXPECT_EQ(pc::cellChar(79, 0), '|');
    // At the bottom right corner the window scrolls at once.
    pc::gotoXY(80, 24);
    pc::write("Z");
    EXPECT_EQ(pc::whereY(), 24);
    // Z was written in row 23 (0-based) and the scroll it caused carried it up to row 22.
    EXPECT_EQ(pc::cellChar(79, 22), 'Z');
}

TEST_F(ConsoleTest, ColoursAttributeAndClears) {
    pc::textBackground(4);
    pc::textColor(14 + pc::blinkBit);
    // Blink 80h, background 4 as 40h and foreground 0Eh add up to CEh.
    EXPECT_EQ(pc::textAttr(), 0xCE);
    pc::textBackground(9); // folds to 1, keeps foreground and blink
    EXPECT_EQ(pc::textAttr(), 0x9E);
    pc::textColor(3); // clears blink, keeps background
    EXPECT_EQ(pc::textAttr(), 0x13);
    pc::window(1, 1, 80, 24);
    pc::write("hello world");
    pc::gotoXY(6, 1);
    pc::textBackground(2);
    // Clears from the cursor to the window's right edge in the current attribute, so " world" goes
    // and column 79 takes 23h.
    pc::clrEol();
    EXPECT_EQ(screenText(0), "hello");
    EXPECT_EQ(attrAt(79, 0), 0x23);
    pc::gotoXY(81, 1); // outside the window: ignored
    EXPECT_EQ(pc::whereX(), 6);
    pc::clrScr();
    EXPECT_EQ(screenText(0), "");
    EXPECT_EQ(attrAt(10, 23), 0x23);
    EXPECT_EQ(attrAt(10, 24), 0x07); // below the window
    EXPECT_EQ(pc::whereX(), 1);
    EXPECT_EQ(pc::whereY(), 1);
}

TEST_F(ConsoleTest, ThroughTheBiosSameCells) {
    // Sends output through the video BIOS instead of straight into text memory; cells and cursor
    // must come out the same.
    pc::setDirectVideo(false);
    pc::window(1, 1, 80, 24);
    pc::textColor(10);
    pc::write("bios");
    EXPECT_EQ(screenText(0), "bios");
    EXPECT_EQ(attrAt(0, 0), 0x0A);
    EXPECT_EQ(pc::whereX(), 5);
}

TEST_F(ConsoleTest, LineInputWithBackspace) {
    host.keys("john vax");
    // The Backspace key as a key word, scan code 0Eh above ASCII 08h. It takes back the x, so
    // "john va" goes on with "n dyke".
    host.key(0x0E08);
    host.keys("n dyke\r");
    pc::window(1, 1, 80, 24);
    pc::write("Name: ");
    Text typed = pc::readLine();
    EXPECT_EQ(typed, "john van dyke");
    EXPECT_EQ(screenText(0), "Name: john van dyke");
    // Enter is echoed as a line end, so the cursor is at the start of the next row.
    EXPECT_EQ(pc::whereY(), 2);
    EXPECT_EQ(pc::whereX(), 1);
}

TEST_F(ConsoleTest, LineInputKeepsAtMost255) {
    host.keys(std::string(300, 'k') + "\r");
    EXPECT_EQ(pc::readLine().size(), 255u);
}

TEST_F(ConsoleTest, ExtendedKeysAsZeroThenScanCode) {
    host.key(host::keycodes::extended(host::keycodes::scan::up));
    host.key(host::keycodes::altKeyWord('c'));
    host.keys("a");
    EXPECT_TRUE(pc::keyPressed());
    // An extended key takes two reads: 0 first, then its scan code. Up gives 0, 48h and Alt-C
    // gives 0, 2Eh, while a plain key such as 'a' takes one.
    EXPECT_EQ(pc::readKey(), 0);
    EXPECT_TRUE(pc::keyPressed()); // the held-back scan code counts
    EXPECT_EQ(pc::readKey(), 0x48);
    EXPECT_EQ(pc::readKey(), 0);
    EXPECT_EQ(pc::readKey(), 0x2E);
    EXPECT_EQ(pc::readKey(), 'a');
    EXPECT_FALSE(pc::keyPressed());
}

TEST_F(ConsoleTest, DelayTakesVirtualTimeAndKeepsKeys) {
    host.keys("x", 500);
    std::uint64_t start = host.virtualClock.now;
    pc::delay(2000);
    // Exact equality is possible because the delay runs on the scripted clock and not on real
    // time.
    EXPECT_EQ(host.virtualClock.now - start, 2000u);
    EXPECT_TRUE(pc::keyPressed());
    EXPECT_EQ(pc::readKey(), 'x');
}

TEST_F(ConsoleTest, TextModesAndLastMode) {
    EXPECT_EQ(pc::lastMode(), 3);
    pc::textMode(3 + pc::font8x8);
    EXPECT_EQ(pc::screenRows(), 50);
    EXPECT_EQ(pc::lastMode(), 3 + pc::font8x8);
    // windowBottom is 0-based, so 49 is the row that gotoXY calls 50.
    EXPECT_EQ(pc::windowBottom(), 49);
    pc::gotoXY(1, 50);
    pc::write("bottom");
    EXPECT_EQ(screenText(49), "bottom");
    pc::textMode(3);
    EXPECT_EQ(pc::screenRows(), 25);
    EXPECT_EQ(screenText(0), "");
}

TEST_F(ConsoleTest, ScrollLockFlagFollowsTheHost) {
    host.scriptedIndicators.scroll = true;
    EXPECT_EQ(pc::peekByte(0x40, 0x17) & pc::scrollLockBit, pc::scrollLockBit);
    host.scriptedIndicators.scroll = false;
    // Nothing runs between changing the indicator and this read, so the peek itself must pick up
    // the host's current state.
    EXPECT_EQ(pc::peekByte(0x40, 0x17) & pc::scrollLockBit, 0);
}

} // namespace
} // namespace kestrel

namespace kestrel {
namespace {

TEST_F(ConsoleTest, NoLocalKeyboardAnswersWaitsWithEnter) {
    // A door started without a terminal must not hang on a local prompt.
    host.scriptedTerminal.isPresent = false;
    EXPECT_FALSE(pc::keyPressed());
    // Only the waiting calls make up an Enter; keyPressed just above still reports that no key is
    // there.
    EXPECT_EQ(pc::readKey(), 13);
    EXPECT_EQ(pc::readLine(), "");
    // Keys that did arrive are still taken first.
    host.keys("ab\r");
    EXPECT_EQ(pc::readLine(), "ab");
}

} // namespace
} // namespace kestrel

namespace kestrel {
namespace {

// Text written as runs (pc::write, whole or in pieces; through the video BIOS;
// with INT 10h hooked) must leave the same picture as one writeChar per byte:
// every cell of the 50-row text memory, the cursor in the BIOS data area, the
// attribute and the bells.
struct Picture {
    // Character and attribute bytes alternate, as in text memory. This is a copy, because the next
    // prepare overwrites the live screen.
    std::vector<std::uint8_t> memory;
    int column = 0, row = 0;
    std::uint8_t attr = 0;
    int bells = 0;
};

struct WindowSetup {
    const char* name;
    int x1, y1, x2, y2; // the window, 1-based screen corners
    bool fiftyRows;     // the 8x8 font
    int column, row;    // the cursor to start from, 0-based screen position
    std::uint8_t attr;
};

// The starts are chosen for edges. From column 70 of the bottom row, ten glyphs fill the row and
// scroll; in the one-column window every glyph fills the last column, and the cursor already
// stands in its bottom row.
const WindowSetup windowSetups[] = {
    {"the screen but the status row", 1, 1, 80, 24, false, 0, 0, 0x07},
    {"near the bottom right corner", 1, 1, 80, 24, false, 70, 23, 0x1E},
    {"a window in the middle", 10, 5, 30, 12, false, 25, 11, 0x4F},
    {"a window at the right edge", 70, 3, 80, 10, false, 78, 9, 0x70},
    {"one column", 40, 2, 40, 6, false, 39, 5, 0x0A},
    {"the cursor outside the window", 10, 5, 30, 12, false, 2, 20, 0x07},
    {"fifty rows, the last one included", 1, 1, 80, 50, true, 0, 49, 0x2F},
    {"fifty rows, a window low down", 5, 30, 60, 50, true, 50, 48, 0x5A},
};

std::string allBytes() {
    std::string s;
    // The counter is an int because an 8-bit one would wrap to 0 and never reach 256.
    for (int b = 0; b < 256; ++b)
        s += static_cast<char>(b);
    return s;
}

// Yields 20h to 7Eh at every third place and B0h to EFh between, so no control byte cuts the run
// short. Neighbours differ (20h, B1h, B2h, 23h), which makes a shift by one cell visible.
std::string glyphRun(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>(i % 3 == 0 ? 0x20 + i % 95 : 0xB0 + i % 64);
    return s;
}

struct TextCase {
    const char* name;
    std::string bytes;
};

const std::vector<TextCase>& textCases() {
    // The last case is split into several literals because a hex escape takes in all hex digits
    // after it: "\x01" followed directly by b would be the single byte 1Bh.
    static const std::vector<TextCase> cases = {
        {"a few glyphs", "Hello"},
        {"runs of 15, 16, 17, 21, 22, 31, 32, 33 and 81",
         glyphRun(15) + "\r\n" + glyphRun(16) + "\r\n" + glyphRun(17) + "\n" + glyphRun(21) + "\r" +
             glyphRun(22) + "\n" + glyphRun(31) + glyphRun(32) + "\r\n" + glyphRun(33) +
             glyphRun(81)},
        {"a 255-byte run", glyphRun(255)},
        {"message lines", glyphRun(78) + "\r\n" + glyphRun(78) + "\r\n" + glyphRun(80) + "\r\n"},
        {"CR in the middle", "abcdef\rXY\r\nZ\rQ"},
        {"LF at the bottom, many times", std::string(60, '\n') + "after" + std::string(5, '\n')},
        {"BS at the left and in a row", "\b\bab\b\b\bc" + glyphRun(40) + "\b\b\bzz"},
        {"bells change no cell", "x\ay\a\a" + glyphRun(20) + "\a"},
        {"every byte value", allBytes() + allBytes()},
        {"controls between glyphs", "a\x01"
                                    "b\x0b"
                                    "c\x1b[0m\x0c"
                                    "d\x09"
                                    "e\x1a\x1f\x7f\xff"},
    };
    return cases;
}

// A handler receives only the registers, so the count has to live outside it; zero it before each
// measurement.
int scrolls = 0;
void countingVideoBios(pc::Registers& r) {
    // AH = 06h is the scroll-up function. It is looked at before the call is passed on, since the
    // BIOS routine works on the same registers.
    if (r.ah() == 0x06) ++scrolls;
    pc::videoBios(r);
}

class ConsoleRunsTest : public test::KestrelTest {
protected:
    // The order matters. The mode comes first because a window down to row 50 needs the 50-row
    // screen, and the pattern follows so that the mode set cannot disturb it. The cursor is placed
    // after the window, in screen coordinates, so it may lie outside. The pattern makes stray
    // writes show up where blanks would hide them.
    void prepare(const WindowSetup& w, bool direct) {
        pc::textMode(w.fiftyRows ? 3 + pc::font8x8 : 3);
        fillScreenWithPattern();
        pc::window(w.x1, w.y1, w.x2, w.y2);
        pc::setTextAttr(w.attr);
        pc::setCursor(w.column, w.row);
        pc::setDirectVideo(direct);
        host.scriptedTerminal.bells = 0;
    }

    Picture picture() const {
        const std::uint8_t* m = pc::textMemory();
        // Copies the full 50 rows in 25-row mode too, so a write below the visible screen is
        // noticed.
        return {std::vector<std::uint8_t>(m, m + pc::maxScreenRows * pc::bytesPerRow),
                pc::cursorColumn(), pc::cursorRow(), pc::textAttr(), host.scriptedTerminal.bells};
    }

    static void expectSame(const Picture& want, const Picture& got) {
        for (std::size_t i = 0; i < want.memory.size(); ++i)
            if (want.memory[i] != got.memory[i]) {
                // Only the first difference is reported, as one shifted row would otherwise list a
                // whole screen. Byte 325 is cell 162, that is column 2 of row 2, and being odd it
                // is the attribute.
                ADD_FAILURE() << "cell " << i / 2 % pc::screenColumns << "," << i / pc::bytesPerRow
                              << (i % 2 != 0 ? " attribute " : " character ") << int(got.memory[i])
                              << ", byte by byte " << int(want.memory[i]);
                break;
            }
        EXPECT_EQ(got.column, want.column);
        EXPECT_EQ(got.row, want.row);
        EXPECT_EQ(got.attr, want.attr);
        EXPECT_EQ(got.bells, want.bells);
    }

    static void writeInPieces(const std::string& bytes, std::size_t piece) {
        // substr shortens the last piece by itself, and the loop condition keeps its start inside
        // the string.
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            pc::write(std::string_view(bytes).substr(at, piece));
    }
};

TEST_F(ConsoleRunsTest, RunsLeaveWhatByteByByteLeaves) {
    for (const WindowSetup& w : windowSetups) {
        SCOPED_TRACE(w.name);
        for (const TextCase& t : textCases()) {
            SCOPED_TRACE(t.name);
            prepare(w, true);
            for (char c : t.bytes)
                pc::writeChar(static_cast<std::uint8_t>(c));
            const Picture want = picture();
            // Small sizes also part a CR from its LF. The 512-byte case takes three calls even at
            // 255: 255, 255 and 2.
            for (std::size_t piece : {std::size_t{255}, std::size_t{1}, std::size_t{7},
                                      std::size_t{16}, std::size_t{17}}) {
                SCOPED_TRACE("pieces of " + std::to_string(piece));
                prepare(w, true);
                writeInPieces(t.bytes, piece);
                expectSame(want, picture());
            }
            {
                SCOPED_TRACE("through the video BIOS");
                prepare(w, false);
                writeInPieces(t.bytes, 255);
                expectSame(want, picture());
            }
            {
                // The runs and the line ends stay with the vector, not with
                // the routine behind it.
                SCOPED_TRACE("INT 10h hooked");
                prepare(w, true);
                pc::setVector(0x10, countingVideoBios);
                // Reset after prepare, so that video calls made during setup do not count.
                scrolls = 0;
                for (char c : t.bytes)
                    pc::writeChar(static_cast<std::uint8_t>(c));
                const int byteByByte = scrolls;
                prepare(w, true);
                scrolls = 0;
                writeInPieces(t.bytes, 255);
                expectSame(want, picture());
                // The same picture is not enough: a run that scrolled text memory itself would
                // match the cells but bypass the hook.
                EXPECT_EQ(scrolls, byteByByte);
                // Put back before the next case and before the early return below, so the hook
                // does not outlast its own block.
                pc::setVector(0x10, pc::videoBios);
            }
            if (HasFailure()) return; // one failing case tells enough
        }
    }
}

TEST_F(ConsoleRunsTest, ScrollsGoThroughAHookedVideoBios) {
    // 23 line ends reach the bottom row of a 24-row window; each further one
    // scrolls, and so does a glyph in the bottom right corner.
    pc::window(1, 1, 80, 24);
    pc::setVector(0x10, countingVideoBios);
    scrolls = 0;
    pc::write(std::string(30, '\n'));
    EXPECT_EQ(scrolls, 7);
    pc::write("\r" + std::string(80, '-'));
    // The 80th dash fills the bottom right corner and causes the one extra scroll.
    EXPECT_EQ(scrolls, 8);
    pc::writeChar(10);
    EXPECT_EQ(scrolls, 9);
    pc::setVector(0x10, pc::videoBios);
    pc::writeChar(10);
    // The screen still scrolled, but no longer through the counting routine.
    EXPECT_EQ(scrolls, 9);
    // The dashes were written in row 23 and moved up three times: by their own wrap and by the two
    // line feeds.
    EXPECT_EQ(screenRow(20), std::string(80, '-'));
}

} // namespace
} // namespace kestrel
