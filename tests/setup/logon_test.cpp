/*
 * Exercises the logons that need no drop file and the screen that shows the resulting session.
 * Keys and command-line arguments are given to the simulated host first, because a logon reads
 * them while it runs; the outcome is then checked both in the global doorSession and on the text
 * screen. The local logon asks for a name, the fast one takes the sysop's, and one test reaches a
 * logon through readDropFile. Loops reset doorSession and clear the screen before each case, since
 * both outlive a call.
 */
#include "pc/console.h"
#include "setup/dropfile.h"
#include "setup/logon.h"
#include "setup_support.h"

#include <string>

namespace kestrel {
namespace {

using setup::doorSession;

class LogonTest : public test::SetupTest {};

TEST_F(LogonTest, LocalLogonScreenAndFields) {
    doorSession.comPort = 0; // as the drop-file stage leaves it
    host.keys("john van dyke\r");
    setup::localLogon();
    // The prompt and the typed answer are gone by the end: the result line stands directly below
    // the title, with the name in capitals and its later words joined.
    EXPECT_EQ(screenLines(),
              (std::vector<std::string>{"\xFE Local Logon", "\xFE User Logged On: JOHN VANDYKE"}));
    // The low four bits of the attribute are the text colour. The square mark in column 0 is light
    // cyan (11), and the words from column 2 on are light grey (7).
    EXPECT_EQ(attrAt(0, 0) & 0x0F, 11);
    EXPECT_EQ(attrAt(2, 0) & 0x0F, 7);
    EXPECT_EQ(attrAt(0, 1) & 0x0F, 11);
    EXPECT_EQ(attrAt(2, 1) & 0x0F, 7);
    EXPECT_EQ(test::callerFields(),
              (test::CallerFields{"JOHN", "VANDYKE", 255, 120, 3, 0, 0, true}));
    EXPECT_EQ(pc::whereY(), 3);
}

TEST_F(LogonTest, LocalLogonNames) {
    // An empty answer takes the sysop's two names as they are, so "Mary Ann" remains one first
    // name, whereas a typed name is split at its first space. Only plain letters become capitals;
    // the accented bytes stay unchanged. In the last row, a first word of 36 letters is cut to 30
    // and the "x" after it still arrives as the last name.
    struct Case {
        const char* name;
        const char* typed;
        const char* sysopFirst;
        const char* sysopLast;
        const char* first;
        const char* last;
    } cases[] = {
        {"empty answer takes the default sysop", "\r", "Jorin", "Pellam", "JORIN", "PELLAM"},
        {"empty answer takes the configured sysop", "\r", "Mary Ann", "o'Neil", "MARY ANN",
         "O'NEIL"},
        {"one word", "cher\r", "Jorin", "Pellam", "CHER", ""},
        {"backspace", "jx\bohn smith\r", "Jorin", "Pellam", "JOHN", "SMITH"},
        {"accented letters stay", "\x82mile z\x81rich\r", "Jorin", "Pellam", "\x82MILE",
         "Z\x81RICH"},
        {"long name cut", "abcdefghijklmnopqrstuvwxyzabcdefghij x\r", "Jorin", "Pellam",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", "X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        // The sysop names must be set after the reset, which would otherwise wipe them, and before
        // the logon, which falls back on them.
        doorSession.sysopFirstName = c.sysopFirst;
        doorSession.sysopLastName = c.sysopLast;
        pc::clrScr();
        host.keys(c.typed);
        setup::localLogon();
        EXPECT_EQ(doorSession.userFirstName.str(), c.first);
        EXPECT_EQ(doorSession.userLastName.str(), c.last);
        std::string shown = std::string("\xFE User Logged On: ") + c.first + " " + c.last;
        // A one-word name leaves the space before the missing last name at the end. The loop
        // cannot empty the string, because the label in front contains other characters.
        while (shown.back() == ' ')
            shown.pop_back(); // trailing spaces do not show
        EXPECT_EQ(screenText(1), shown);
    }
}

TEST_F(LogonTest, LocalLogonNodeFromTheFirstParameter) {
    // A positive number in the first argument becomes the node, reduced to 8 bits: 258 - 256 = 2.
    // Zero, a negative number or other text keeps the old node, and a number in second place is
    // not looked at.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int node;
    } cases[] = {
        {"none", {}, 4},
        {"2", {"2"}, 2},
        {"a file name", {"KESTREL.CTL"}, 4},
        {"zero", {"0"}, 4},
        {"negative", {"-3"}, 4},
        {"low 8 bits", {"258"}, 2},
        {"only the first", {"/L", "3"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        // A node of 4 differs from the 1 of a fresh session, so the rows that expect 4 prove the
        // old value was kept.
        doorSession.nodeNumber = 4;
        host.commandLine = c.args;
        host.keys("\r");
        pc::clrScr();
        setup::localLogon();
        EXPECT_EQ(doorSession.nodeNumber, c.node);
    }
}

TEST_F(LogonTest, SysopLogon) {
    host.commandLine = {"7"}; // the fast logon takes no node from the command line
    doorSession.sysopFirstName = "Jane";
    doorSession.sysopLastName = "Doe";
    doorSession.comPort = 0;
    setup::sysopLogon();
    EXPECT_EQ(screenLines(),
              (std::vector<std::string>{"\xFE SysOp Fast Logon", "\xFE User Logged On: JANE DOE"}));
    EXPECT_EQ(attrAt(0, 1) & 0x0F, 11);
    EXPECT_EQ(attrAt(2, 1) & 0x0F, 7);
    EXPECT_EQ(doorSession.nodeNumber, 1);
    EXPECT_EQ(test::callerFields(), (test::CallerFields{"JANE", "DOE", 255, 120, 3, 0, 0, true}));
}

// No keys are queued and no file is written, yet type 2 ends in a complete logon. The usual 120
// minutes are lowered to maxTime, 30, and the port goes from 2 to 0.
TEST_F(LogonTest, LogonsThroughTheDropFileStage) {
    doorSession.bbsType = 2;
    doorSession.maxTime = 30;
    doorSession.comPort = 2;
    setup::readDropFile();
    EXPECT_EQ(doorSession.timeLimit, 30);
    EXPECT_TRUE(doorSession.ansiGraphics);
    EXPECT_EQ(doorSession.comPort, 0);
    EXPECT_EQ(doorSession.userFirstName, "JORIN");
}

// Builds the 18 rows expected on the screen, from the blank row above the box to the drop path.
// All parameters are strings, so two swapped arguments would still compile; they follow the order
// of the rows.
std::vector<std::string> infoLines(const std::string& baud, const std::string& local,
                                   const std::string& graphics, const std::string& time,
                                   const std::string& port, const std::string& user,
                                   const std::string& access, const std::string& node,
                                   const std::string& locked, const std::string& software,
                                   const std::string& drop, const std::string& path) {
    return {"",
            "\xDA" + std::string(28, '\xC4') + "\xBF",
            "\xB3 Current System Information \xB3",
            "\xC0" + std::string(28, '\xC4') + "\xD9",
            "",
            "   Baud rate: " + baud,
            "       Local: " + local,
            "    Graphics: " + graphics,
            "   Time left: " + time,
            "    Com Port: " + port,
            "        User: " + user,
            "Access level: " + access,
            " Node number: " + node,
            " Locked Baud: " + locked,
            "",
            "Software....: " + software,
            "Drop file...: " + drop,
            "Drop Path...: " + path};
}

TEST_F(LogonTest, SystemInformationScreen) {
    // The drop file's digit is the character "0" plus the node: node 3 gives DORINFO3.DEF, and
    // node 12 gives code 48 + 12 = 60, which is "<". A locked speed of 0 reads "Not Locked", and
    // an empty user still shows the space between the names. Type 6 has neither a software name
    // nor a drop file.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        std::vector<std::string> expected;
    } cases[] = {
        {"DORINFO board, node 3",
         [] {
             doorSession.baudRate = 2400;
             doorSession.graphicsType = 4;
             doorSession.timeLimit = -5;
             doorSession.comPort = 2;
             doorSession.userFirstName = "JOHN";
             doorSession.userLastName = "SMITH";
             doorSession.accessLevel = 50;
             doorSession.nodeNumber = 3;
             doorSession.bbsType = 3;
             doorSession.dropPath = "C:\\BBS\\";
         },
         infoLines("2400", "FALSE", "4", "-5", "2", "JOHN SMITH", "50", "3", "Not Locked", "T.A.G.",
                   "DORINFO3.DEF", "C:\\BBS\\")},
        {"node 12, locked, local",
         [] {
             doorSession.localMode = true;
             doorSession.nodeNumber = 12;
             doorSession.lockedBaud = 19200;
             doorSession.bbsType = 7;
         },
         infoLines("0", "TRUE", "0", "0", "1", " ", "0", "12", "19200", "RBBS 16+", "DORINFO<.DEF",
                   "")},
        {"code 6", [] { doorSession.bbsType = 6; },
         infoLines("0", "FALSE", "0", "0", "1", " ", "0", "1", "Not Locked", "n/a", "", "")},
        {"DOOR.SYS", [] { doorSession.bbsType = 11; },
         infoLines("0", "FALSE", "0", "0", "1", " ", "0", "1", "Not Locked", "DOORSYS", "DOOR.SYS",
                   "")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        c.setUp();
        pc::clrScr();
        // The text in row 1 and the cursor in row 3 show that the screen is written from the
        // cursor down, with earlier output left in place.
        pc::write("kept");
        pc::gotoXY(1, 3);
        std::uint64_t start = host.virtualClock.now;
        setup::systemInfoScreen();
        // The wait is measured on the virtual clock, so the start must be read just before the
        // call.
        EXPECT_EQ(host.virtualClock.now - start, 250u);
        std::vector<std::string> rows = screenLines();
        // Stops the test here if rows are lacking, because the erase below would otherwise step
        // past the end of the vector.
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0], "kept"); // not cleared
        rows.erase(rows.begin(), rows.begin() + 2);
        // Trailing spaces are not visible on the screen.
        for (auto& e : c.expected)
            while (!e.empty() && e.back() == ' ')
                e.pop_back();
        EXPECT_EQ(rows, c.expected);
        // The 18 rows fill screen rows 3 to 20, which would leave the cursor in 21; row 22 means
        // one more line end follows them.
        EXPECT_EQ(pc::whereY(), 3 + 19);
    }
}

} // namespace
} // namespace kestrel
