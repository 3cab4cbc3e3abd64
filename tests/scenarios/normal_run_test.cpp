// A whole run to its normal end: what a plain and an ANSI caller receive byte
// for byte, which message file Scroll Lock and the caller's graphics choose,
// the message file's text rules, the log and the closing picture.
#include "app/closing_credits.h"
#include "app/crunched_screen.h"
#include "door_scenario.h"
#include "pc/console.h"
#include "pc/video.h"
#include "setup/door_session.h"

#include <array>

namespace kestrel {
namespace {

// Parentheses matter here: they give 79 copies of one character, while braces would give a string
// of two characters.
const std::string rule(79, '\xC4');

// Everything the caller gets before the message file's lines.
std::string plainOpening() {
    // The name is the sysop's, from the second and third lines of DORINFO1.DEF, in the case
    // written there. The caller's own name, edda marsh, appears only in the log.
    return "\x0c\xFE \xFE \xFE Kestrel - Version 1.00\r\n" + rule +
           "\r\n\r\nChecking Chat Status for Jorin Pellam...\r\n\r\n";
}
// The words are those of plainOpening(), so a change to the text has to be made in both. The first
// two sequences come before the form feed, not after it.
std::string ansiOpening() {
    return "\x1b[0;37m\x1b[40m" // the kit sets the door's colours
           "\x0c\x1b[1;36m\xFE \xFE \xFE \x1b[1;37mKestrel - Version 1.00\r\n\x1b[1;35m" +
           rule +
           "\r\n\r\n\x1b[1;37mChecking Chat Status for \x1b[1;35mJorin Pellam\x1b[1;37m...\r\n"
           "\r\n";
}

// Follows the prompt with nothing between, so the form feed is the first byte after the key press.
// The words and indents match ansiCredits, with real spaces in place of cursor moves.
const std::string plainCredits = "\x0c"
                                 "                         Thanks for using a piece of...\r\n"
                                 "\r\n"
                                 "                             Tallgrass Doorworks\r\n"
                                 "\r\n"
                                 "                           Coded by Ilse Varnhold\r\n"
                                 "                             The Kettle Hole BBS\r\n"
                                 "                           HedgeNet Node 7:204/11\r\n"
                                 "                               (555) 014-2290\r\n";

// Each indent is a cursor move, so "[25C" stands where the plain form has 25 spaces. Colour
// carries over from row to row: "Code" has no sequence of its own and is dim magenta only because
// the row above ended with "0;35". Reordering or dropping a row therefore changes the bytes needed
// in the next.
const std::string ansiCredits =
    "\x0c"
    "\x1b[40m\x1b[25C\x1b[0;1mThanks for using a piece of...\r\n"
    "\r\n"
    "\x1b[29C\x1b[0;35mTall\x1b[1mgras\x1b[37ms D\x1b[35moorw\x1b[0;35morks\r\n"
    "\r\n"
    "\x1b[27CCode\x1b[1md by \x1b[37mIlse\x1b[35m Varn\x1b[0;35mhold\r\n"
    "\x1b[29CThe \x1b[1mKett\x1b[37mle \x1b[35mHole\x1b[0;35m BBS\r\n"
    "\x1b[27CHedg\x1b[1meNet \x1b[37mNode\x1b[35m 7:20\x1b[0;35m4/11\r\n"
    "\x1b[31C(55\x1b[1m5) \x1b[37m01\x1b[35m4-2\x1b[0;35m290\x1b[0m\x1b[255D\r\n";

// Has no line end, since the door sends none after it.
const std::string prompt = "Press any key to return to the BBS...";

// Adds nothing to the fixture. Googletest builds a new one and runs SetUp for each TEST_F, so only
// loops inside a test need fresh().
class NormalRunTest : public test::DoorScenario {};

// Compares the whole stream, so one extra, missing or reordered byte fails. Scroll Lock is not
// set, which is why both callers get an Away text. In the ANSI case the message ends with a colour
// reset, so bright white must be sent again before the prompt.
TEST_F(NormalRunTest, CallerByteStreams) {
    struct Case {
        const char* name;
        const char* graphics;
        std::string expected;
    } cases[] = {
        {"plain caller", "0", plainOpening() + "Away, plain\r\n\r\n" + prompt + plainCredits},
        {"ANSI caller", "2",
         ansiOpening() + "\x1b[1;31mAway, in colour\x1b[0m\r\n\r\n\x1b[1;37m" + prompt +
             ansiCredits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Must come after fresh(), which writes the drop file again with graphics code 2.
        dorinfo(c.graphics);
        EXPECT_EQ(runDoor(), 0);
        EXPECT_EQ(callerBytes(), c.expected);
        // The log is the same for both callers. The user name is in capitals although the drop
        // file holds it in small letters.
        EXPECT_EQ(logTexts(), (std::vector<std::string>{
                                  " ", "\xFE\xFE\xFE Kestrel - Version 1.00 - Log File", " ",
                                  "Kestrel - Version 1.00 - Started!", "Node Number: 1",
                                  "User Name: EDDA MARSH", "Kestrel - Version 1.00 - Finished!"}));
    }
}

TEST_F(NormalRunTest, TheLocalScreenEndsWithTheClosingPicture) {
    EXPECT_EQ(runDoor(), 0);
    // Cells the picture leaves alone keep the cleared window: light grey spaces.
    std::array<std::uint8_t, 160 * app::closingScreenLines> picture{};
    // Characters sit at even offsets and their attributes at the odd ones. This fill has to
    // precede the expansion, which leaves some cells untouched.
    for (std::size_t i = 0; i < picture.size(); i += 2) {
        picture[i] = ' ';
        picture[i + 1] = 0x07;
    }
    app::expandScreenImage(app::closingScreenImage, picture, app::closingScreenImageSize);
    for (int row = 0; row < static_cast<int>(app::closingScreenLines); ++row) {
        SCOPED_TRACE(row);
        for (int col = 0; col < 80; ++col) {
            // A row is 160 bytes and a cell two: column 2 of row 1 has its character at 164 and
            // its attribute at 165.
            std::size_t at = static_cast<std::size_t>(row * 160 + col * 2);
            ASSERT_EQ(pc::cellChar(col, row), picture[at]) << "column " << col;
            ASSERT_EQ(attrAt(col, row), picture[at + 1]) << "column " << col;
        }
    }
    // Only the foreground half is compared; the mask drops the background bits.
    EXPECT_EQ(pc::textAttr() & 0x0F, 7);
}

// The cases stand on both sides of the switch to colour: types 0 to 2 get the .MSG file, 3 and 4
// the .CLR file.
TEST_F(NormalRunTest, ScrollLockAndGraphicsChooseTheFile) {
    struct Case {
        const char* name;
        bool scrollLock;
        const char* graphics; // DORINFO code; see dorinfo()
        const char* shown;
    } cases[] = {
        {"on, graphicsType 0", true, "-2", "Available, plain"},
        {"on, graphicsType 1", true, "-1", "Available, plain"},
        {"on, graphicsType 2", true, "0", "Available, plain"},
        {"on, graphicsType 3", true, "1", "\x1b[1;32mAvailable, in colour\x1b[0m"},
        {"on, graphicsType 4", true, "2", "\x1b[1;32mAvailable, in colour\x1b[0m"},
        {"off, graphicsType 0", false, "-2", "Away, plain"},
        {"off, graphicsType 2", false, "0", "Away, plain"},
        {"off, graphicsType 3", false, "1", "\x1b[1;31mAway, in colour\x1b[0m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        dorinfo(c.graphics);
        host.scriptedIndicators.scroll = c.scrollLock;
        EXPECT_EQ(runDoor(), 0);
        const std::string& sent = callerBytes();
        // The search for the message starts at the name in the status line, so a match proves the
        // message came after it.
        std::size_t status = sent.find("Jorin Pellam");
        ASSERT_NE(status, std::string::npos);
        EXPECT_NE(sent.find(std::string(c.shown) + "\r\n\r\n", status), std::string::npos) << sent;
        // The text that was shown is skipped by substring, because the coloured ones carry escape
        // codes around the words. That leaves three texts which must be absent.
        for (const char* other :
             {"Available, plain", "Available, in colour", "Away, plain", "Away, in colour"})
            if (std::string(c.shown).find(other) == std::string::npos) {
                EXPECT_EQ(sent.find(other), std::string::npos) << other;
            }
    }
}

TEST_F(NormalRunTest, MessageFileTextRules) {
    std::string longLine(300, 'a');
    // Cycling letters make a lost, doubled or swapped piece visible, which a run of one letter
    // would show only by its length, if at all.
    for (std::size_t i = 0; i < longLine.size(); ++i)
        longLine[i] = static_cast<char>('a' + i % 26);
    std::string hundred;
    std::string hundredSent;
    // A hundred lines are more than a 25-row screen holds, and the expected bytes have no pause in
    // them.
    for (int i = 1; i <= 100; ++i) {
        hundred += "line " + std::to_string(i) + "\r\n";
        hundredSent += "line " + std::to_string(i) + "\r\n";
    }
    // A row of 80 coloured cells as an ANSI editor saves it, and one line of
    // 4,000 bytes of colour art.
    std::string colourRow;
    // Cell 11, for example, becomes ESC "[0;1;33;41m" and "L". Even cells take 11 bytes and odd
    // ones 13, so 80 visible columns make a line of 960 bytes.
    for (int i = 0; i < 80; ++i)
        colourRow += "\x1b[0;" + std::string(i % 2 != 0 ? "1;" : "") + "3" + std::to_string(i % 8) +
                     ";4" + std::to_string(i / 10 % 8) + "m" + static_cast<char>('A' + i % 26);
    std::string art;
    while (art.size() < 4000)
        art += "\x1b[1;3" + std::to_string(art.size() % 7 + 1) + "m\xDB\xDB\xB2\xB1\xB0 ";
    // Each piece is 13 bytes, so the loop stops at 308 pieces, or 4,004 bytes. The cut takes four
    // bytes of shading and space from the last piece and leaves its colour sequence whole.
    art.resize(4000);
    // The base for the lengths around 255: without its first character it is 254, with "g" added
    // 256, and doubled 510.
    const std::string full(255, 'f');
    struct Case {
        const char* name;
        // What is sent differs from the file in two ways only: a last line without a line end gets
        // one, and everything from a Ctrl-Z on is dropped.
        std::string file;
        std::string sent; // between the opening and the prompt's empty line
    } cases[] = {
        {"empty file", "", ""},
        // Lines of any length reach the caller whole, each with one line end.
        {"a line of 300 characters", longLine + "\r\nnext\r\n", longLine + "\r\nnext\r\n"},
        {"a line of 254 characters", full.substr(1) + "\r\nnext\r\n",
         full.substr(1) + "\r\nnext\r\n"},
        {"a line of 255 characters", full + "\r\nnext\r\n", full + "\r\nnext\r\n"},
        {"a line of 256 characters", full + "g\r\nnext\r\n", full + "g\r\nnext\r\n"},
        {"two full pieces", full + full + "\r\nnext", full + full + "\r\nnext\r\n"},
        {"a long last line without a line end", full + full + "x", full + full + "x\r\n"},
        {"a row of 80 coloured cells", colourRow + "\r\n\x1b[0m\r\n",
         colourRow + "\r\n\x1b[0m\r\n"},
        {"4,000 bytes on one line", art + "\r\n", art + "\r\n"},
        {"a long line ended by a Ctrl-Z", art + "\x1a" + "hidden", art + "\r\n"},
        {"text after Ctrl-Z is not shown", "shown\r\nalso\x1a hidden\r\nhidden too\r\n",
         "shown\r\nalso\r\n"},
        {"no line end at the end", "one\r\ntwo", "one\r\ntwo\r\n"},
        {"a hundred lines in one go", hundred, hundredSent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // Needed for the file written next to be the one shown; with the code 2 left by fresh()
        // the door would send NOTAVAIL.CLR.
        dorinfo("0");
        writeFile("NOTAVAIL.MSG", c.file);
        EXPECT_EQ(runDoor(), 0);
        EXPECT_EQ(callerBytes(), plainOpening() + c.sent + "\r\n" + prompt + plainCredits);
    }
}

TEST_F(NormalRunTest, TheWaitTakesAKeyFromEitherSide) {
    dorinfo("0");
    host.keys("q", host.virtualClock.now + 20000);
    // The empty key keeps the caller silent, so the local key alone can end the wait. The other
    // tests here mostly cover the caller's side.
    EXPECT_EQ(runDoor(""), 0);
    EXPECT_TRUE(callerBytes().ends_with(plainCredits));
    EXPECT_EQ(logTexts().back(), "Kestrel - Version 1.00 - Finished!");
}

TEST_F(NormalRunTest, ASecondRunAppendsToTheLog) {
    writeFile("KESTREL.LOG", " \r\nan earlier run\r\n\x1a");
    EXPECT_EQ(runDoor(), 0);
    // The file header is absent because the log already existed; a run that appends writes only
    // the blank separator before its start line.
    EXPECT_EQ(logTexts(), (std::vector<std::string>{" ", "an earlier run", " ",
                                                    "Kestrel - Version 1.00 - Started!",
                                                    "Node Number: 1", "User Name: EDDA MARSH",
                                                    "Kestrel - Version 1.00 - Finished!"}));
    // Read raw, since logTexts() takes the stamps off. It also shows that the old Ctrl-Z is gone
    // and the new text begins in its place.
    EXPECT_TRUE(readFile("KESTREL.LOG").starts_with(" \r\nan earlier run\r\n \r\n03/07/1996 - "));
}

TEST_F(NormalRunTest, TheScreenIsChosenFirstFromTheSwitchesAndTheConfiguration) {
    struct Case {
        const char* name;
        std::string ctl;
        std::vector<std::string> args;
        bool kitLogon;
    } cases[] = {
        {"a board's drop file", "BBSTYPE TAG\r\nINTERNAL\r\n", {}, false},
        {"/L over it", "BBSTYPE TAG\r\nINTERNAL\r\n", {"/L"}, true},
        {"/m, any case", "BBSTYPE TAG\r\nINTERNAL\r\n", {"/m"}, true},
        {"BBSTYPE SYSOP", "BBSTYPE SYSOP\r\nINTERNAL\r\n", {}, true},
        {"the last BBSTYPE counts", "BBSTYPE LOCAL\r\nbbstype tag\r\n", {}, false},
        {"no BBSTYPE: the local logon", "INTERNAL\r\n", {}, true},
        {"a word of no board: no logon", "BBSTYPE NONESUCH\r\n", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        writeFile("KESTREL.CTL", c.ctl);
        // Assigned for each case, even when empty, so that a switch from one case cannot reach the
        // next.
        host.commandLine = c.args;
        host.screenChoices.clear();
        host.settled.clear();
        host.screenAfterSettle = false;
        // Enter is there for the cases that open the local logon, which would otherwise wait for
        // input.
        host.keys("\r", host.virtualClock.now + 10);
        // The exit code is not checked, as the cases end differently: BBSTYPE NONESUCH stops with
        // a configuration error.
        runDoor("x", 5000);
        // Has to be an ASSERT, because the next line reads the first element.
        ASSERT_EQ(host.screenChoices.size(), 1u);
        EXPECT_EQ(host.screenChoices[0].kitLogon, c.kitLogon);
        EXPECT_FALSE(host.screenAfterSettle);
    }
    host.commandLine.clear();
}

TEST_F(NormalRunTest, NoCallerServesARemoteDropFileLocally) {
    // --line=none and a drop file with a port: the sysop at the terminal, no
    // carrier to lose; the local key answers the prompt.
    host.noCaller = true;
    host.keys("x", host.virtualClock.now + 20000);
    // Calls run() directly because runDoor() opens the COM1 line even when given an empty key.
    EXPECT_EQ(run(app::doorMain), 0);
    EXPECT_TRUE(setup::doorSession.localMode);
    // rowWith() returns -1 when no row matches, so this means no carrier message on the screen.
    EXPECT_LT(rowWith("Carrier"), 0);
    EXPECT_EQ(logTexts().back(), "Kestrel - Version 1.00 - Finished!");
}

} // namespace
} // namespace kestrel
