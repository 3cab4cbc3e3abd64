/*
 * Checks that the door's output routines treat the caller's line, the local screen and the colours
 * remembered in doorSession as each mode asks. Tests begin as a local session; remote() opens COM1
 * and makes it a remote one, and sent() drains the port and returns all the caller has received so
 * far. That string keeps growing, so the tables clear it before each row.
 */
#include "session/output.h"

#include "pc/console.h"
#include "screen/ansi.h"
#include "session_fixture.h"

namespace kestrel {
namespace {

using setup::doorSession;

class OutputTest : public test::SessionTest {};

TEST_F(OutputTest, ColourSequencesForTheCaller) {
    struct Case {
        const char* name;
        // A PC colour number. Bit 3 becomes bold, and bits 0 and 2 trade places for ANSI: 12 is 8
        // + 4, so bold and red, sent as 1;31.
        int colour;
        bool foreground;
        const char* sent;
        std::int16_t remembered;
    } cases[] = {
        {"dark grey resets", 7, true, "\x1b[0;37m", 7},
        {"black", 0, true, "\x1b[0;30m", 0},
        {"light red is bold red", 12, true, "\x1b[1;31m", 12},
        {"yellow is bold brown", 14, true, "\x1b[1;33m", 14},
        {"light blue", 9, true, "\x1b[1;34m", 9},
        {"blue background", 1, false, "\x1b[44m", 1},
        {"background 12 folds to red", 12, false, "\x1b[41m", 4},
        {"background 8 folds to black", 8, false, "\x1b[40m", 0},
    };
    remote();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        line().sent.clear();
        if (c.foreground) {
            session::doorForeground(static_cast<std::int16_t>(c.colour));
            EXPECT_EQ(doorSession.localForeground, c.remembered);
            EXPECT_EQ(pc::textAttr() & 0x0F, c.remembered);
        } else {
            session::doorBackground(static_cast<std::int16_t>(c.colour));
            EXPECT_EQ(doorSession.localBackground, c.remembered);
            // The background has three bits in the attribute, so 12 is kept as 12 - 8 = 4. The
            // mask leaves out the top bit, which is blink or intensity.
            EXPECT_EQ((pc::textAttr() >> 4) & 7, c.remembered);
        }
        EXPECT_EQ(sent(), c.sent);
    }
}

TEST_F(OutputTest, SameColourTwiceIsSentTwice) {
    remote();
    session::doorForeground(9);
    session::doorForeground(9);
    EXPECT_EQ(sent(), "\x1b[1;34m\x1b[1;34m");
}

TEST_F(OutputTest, NoAnsiGraphicsChangesNothing) {
    remote();
    // Turns off the local colours as well, not just the sequences: attribute and remembered
    // colours keep their starting values.
    doorSession.ansiGraphics = false;
    std::uint8_t attr = pc::textAttr();
    session::doorForeground(12);
    session::doorBackground(3);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(pc::textAttr(), attr);
    EXPECT_EQ(doorSession.localForeground, 7);
    EXPECT_EQ(doorSession.localBackground, 0);
}

TEST_F(OutputTest, LocalSessionSendsNothingButColoursLocally) {
    // Wired without remote(), so the session stays local. sent() still needs a line to read from.
    host.wireLine(1);
    session::doorForeground(10);
    session::doorBackground(2);
    EXPECT_EQ(sent(), "");
    // Background 2 in the high half, foreground 10 (0x0A) in the low half.
    EXPECT_EQ(pc::textAttr(), 0x2A);
}

TEST_F(OutputTest, MonoKeepsTheLocalAttributeButTheCallerGetsColour) {
    remote();
    doorSession.localColour = false;
    std::uint8_t attr = pc::textAttr();
    session::doorForeground(14);
    session::doorBackground(1);
    EXPECT_EQ(sent(), "\x1b[1;33m\x1b[44m");
    EXPECT_EQ(pc::textAttr(), attr);
    // The remembered colours move on although the local attribute did not.
    EXPECT_EQ(doorSession.localForeground, 14);
    EXPECT_EQ(doorSession.localBackground, 1);
}

TEST_F(OutputTest, WritesGoToTheCallerAndTheLocalScreen) {
    remote();
    session::doorWrite("");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(pc::whereX(), 1);
    session::doorWrite("Hello");
    session::doorWriteLine(", caller");
    session::doorWriteLine("");
    session::doorWrite("next");
    EXPECT_EQ(sent(), "Hello, caller\r\n\r\nnext");
    EXPECT_EQ(screenText(0), "Hello, caller");
    EXPECT_EQ(screenText(1), "");
    EXPECT_EQ(screenText(2), "next");
}

TEST_F(OutputTest, QuietRemovesBellsFromTheLocalCopyOnly) {
    remote();
    doorSession.quietMode = true;
    // Bells are counted from here, so earlier ones don't matter.
    int bells = host.scriptedTerminal.bells;
    session::doorWrite("a\ab\a");
    session::doorWriteLine("\ac");
    EXPECT_EQ(sent(), "a\ab\a\ac\r\n");
    EXPECT_EQ(screenText(0), "abc");
    EXPECT_EQ(host.scriptedTerminal.bells, bells);
    doorSession.quietMode = false;
    session::doorWrite("\a");
    EXPECT_EQ(host.scriptedTerminal.bells, bells + 1);
}

TEST_F(OutputTest, LineEndCutAt255) {
    struct Case {
        const char* name;
        // The line end is added before the cut to 255: 253 + 2 just fits, 254 leaves room for the
        // CR, and 255 for nothing.
        std::size_t length;
        const char* ending;
    } cases[] = {
        {"253 characters: CR LF", 253, "\r\n"},
        {"254 characters: CR only", 254, "\r"},
        {"255 characters: no line end", 255, ""},
    };
    remote();
    for (bool ansi : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (ansi ? " through the interpreter" : " plain"));
            doorSession.localAnsi = ansi;
            // Puts the interpreter back to its start, so that a row doesn't depend on the one
            // before.
            screen::ansiReset();
            pc::clrScr();
            line().sent.clear();
            session::doorWriteLine(Text(std::string(c.length, 'x')));
            EXPECT_EQ(sent(), std::string(c.length, 'x') + c.ending);
            if (ansi) {
                // The local copy is cut the same way: 255 x's leave the cursor
                // behind the last x, without a line end.
                int cells = static_cast<int>(c.length);
                int row = (pc::whereY() - 1), col = pc::whereX() - 1;
                // 253 x's fill three rows and 13 cells, and CR LF leads to row 4, column 0. With
                // 254 the CR alone goes back to column 0 of row 3; with 255 the cursor stays at
                // row 3, column 15.
                int expectedRow = c.length == 253 ? cells / 80 + 1 : cells / 80;
                int expectedCol = c.length == 253 ? 0 : c.length == 254 ? 0 : cells % 80;
                EXPECT_EQ(row, expectedRow);
                EXPECT_EQ(col, expectedCol);
            }
        }
    }
}

TEST_F(OutputTest, ClearScreenSendsFormFeedAndKeepsTheStatusLine) {
    pc::window(1, 1, 80, 25);
    pc::gotoXY(1, 25);
    pc::write("status");
    pc::window(1, 1, 80, 24);
    pc::write("text");
    session::doorClearScreen();
    EXPECT_EQ(screenText(0), "");
    EXPECT_EQ(screenText(24), "status");
    EXPECT_EQ(pc::whereX(), 1);
    EXPECT_EQ(pc::whereY(), 1);

    remote();
    session::doorClearScreen();
    // One form feed and no ANSI sequence, although ansiGraphics is on.
    EXPECT_EQ(sent(), "\x0c");
}

} // namespace
} // namespace kestrel
