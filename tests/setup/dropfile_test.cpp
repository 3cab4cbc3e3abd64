/*
 * Checks the step that picks a board's reader by its code, runs it and brings the session to a
 * common form, along with the board table behind it. Tests set doorSession directly or through a
 * control file, call readDropFile and compare the session afterwards. Configuration has to come
 * before the drop file, since it supplies the board, node, path and maximum time that the read
 * depends on. The session is global, so table loops clear it before they fill in a row.
 */
#include "common/numbers.h"
#include "pc/console.h"
#include "setup/boards.h"
#include "setup/config.h"
#include "setup/dropfile.h"
#include "setup/logon.h"
#include "setup_support.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <string>

namespace kestrel {
namespace {

using setup::doorSession;

// Adds nothing to the base; TEST_F takes the suite name from the class, so these tests need one of
// their own.
class DropFileTest : public test::SetupTest {};

// The board table is the one list of boards, so the checks run over its rows:
// a code with no row, or with two, fails here rather than hiding in a copy.
TEST_F(DropFileTest, EveryCodeHasOneBoardRow) {
    std::span<const setup::Board> rows = setup::boards();
    // Codes start at 0 and door32 is the highest, so the row count is that code plus one. A board
    // with a higher code needs a new bound here and in the last check of this test.
    ASSERT_EQ(rows.size(), setup::board::door32 + 1u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Must be a reference: the lookups below are compared by address with the row in the table
        // itself, and a copy would never match.
        const setup::Board& row = rows[i];
        SCOPED_TRACE(row.name.str());
        EXPECT_EQ(row.code, i); // codes 0 up, in order, none left out
        EXPECT_EQ(setup::findBoard(row.code), &row);
        // Unused word slots are empty and are skipped. A word given to two boards fails here,
        // because the lookup can return only one of the two rows.
        for (std::string_view word : row.words)
            if (!word.empty()) {
                EXPECT_EQ(setup::findBoardWord(word), &row) << word;
            }
        EXPECT_FALSE(row.name.empty());
        // No reader, no file (code 6); a logon reads no file and shows "n/a".
        EXPECT_EQ(row.read == nullptr, row.dropFile.empty());
    }
    EXPECT_EQ(setup::findBoard(setup::board::door32 + 1), nullptr);
}

// Every row's names reach the system information screen, the node digit in
// place of the x.
TEST_F(DropFileTest, EveryBoardRowOnTheSystemInformationScreen) {
    for (const setup::Board& row : setup::boards()) {
        SCOPED_TRACE(row.name.str());
        doorSession = {};
        doorSession.bbsType = row.code;
        // Node 2 differs from the 1 of a fresh session, so the digit on the screen must come from
        // this field.
        doorSession.nodeNumber = 2;
        // Lines left from the previous board could otherwise satisfy the search below.
        pc::clrScr();
        setup::systemInfoScreen();
        std::string file = row.dropFile.str();
        for (char& c : file)
            if (c == 'x') c = '2';
        std::string softwareLine = "Software....: " + row.name.str();
        std::string fileLine = "Drop file...: " + file;
        // A row without a file leaves just the label and a space, which shrinks to "Drop
        // file...:". The label's own characters stop the loop before the string can run empty.
        while (fileLine.back() == ' ')
            fileLine.pop_back(); // the screen shows no trailing space
        std::vector<std::string> shown = screenLines();
        EXPECT_NE(std::find(shown.begin(), shown.end(), softwareLine), shown.end()) << softwareLine;
        EXPECT_NE(std::find(shown.begin(), shown.end(), fileLine), shown.end()) << fileLine;
    }
}

// Code 0 fills in a fixed caller without a file. Its 120 minutes still pass through the cap: a
// maximum of 999 leaves 120, and a maximum of 60 cuts it to 60.
TEST_F(DropFileTest, MaintenanceLogon) {
    struct Case {
        const char* name;
        std::uint16_t maxTime;
        int minutes;
    } cases[] = {{"default maximum", 999, 120}, {"MAXTIME 60", 60, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        doorSession.bbsType = 0;
        doorSession.maxTime = c.maxTime;
        setup::readDropFile();
        EXPECT_EQ(test::callerFields(),
                  (test::CallerFields{"SYSTEM", "MAINT", 0, static_cast<std::int16_t>(c.minutes), 3,
                                      0, 0, true}));
        EXPECT_TRUE(doorSession.ansiGraphics);
    }
    EXPECT_EQ(screenText(0), ""); // it asks nothing and shows nothing
}

TEST_F(DropFileTest, EachCodeReadsItsFile) {
    // The keys are line numbers counted from 1, so 4 is the port line and 7 and 8 are the two name
    // lines.
    std::map<int, std::string> dorinfo = {{4, "COM1"}, {5, "2400 BAUD"}, {7, "ann"}, {8, "lee"}};
    // This layout is read by position, not by line: the first name starts at offset 25 and the
    // full name at 84, counted from 0. Each replacement is as long as the text it overwrites, so
    // the record stays 128 bytes.
    std::string pcb14(128, ' ');
    pcb14.replace(25, 3, "ann");
    pcb14.replace(84, 7, "ann lee");
    struct Case {
        int code;
        const char* file;
        std::string bytes;
    } cases[] = {
        {3, "DORINFO1.DEF", test::numberedLines(12, dorinfo)},
        {7, "DORINFO1.DEF", test::numberedLines(12, dorinfo)},
        {4, "PCBOARD.SYS", std::string(14, ' ') + "ann lee"},
        {5, "chain.txt", test::numberedLines(23, {{2, "ann lee"}})},
        {8, "info.bbs", test::numberedLines(9, {{1, "ann lee"}})},
        {9, "callinfo.bbs", test::numberedLines(31, {{1, "ann lee"}})},
        {10, "pcboard.sys", pcb14},
        {11, "door.sys", test::numberedLines(20, {{10, "ann lee"}})},
        {12, "sfdoors.dat", test::numberedLines(11, {{2, "ann lee"}})},
        {13, "jumper.dat", test::numberedLines(16, {{5, "ann"}, {6, "lee"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each board's file in a directory of its own, reached through the drop path.
        std::string dir = "board" + std::to_string(c.code);
        // Codes 4 and 10 both read PCBOARD.SYS but in different layouts, so in one directory their
        // files would collide.
        std::filesystem::create_directory(nodeDir / dir);
        doorSession = {};
        doorSession.bbsType = static_cast<setup::BbsType>(c.code);
        // The path is upper case while the directory on disk is lower case, so the reader must
        // find it without regard to case.
        doorSession.dropPath = upperCase(Text(dir)) + "\\";
        writeFile(dir + "/" + c.file, c.bytes);
        setup::readDropFile();
        EXPECT_EQ(doorSession.userFirstName, "ANN");
        EXPECT_EQ(doorSession.userLastName, "LEE");
    }
}

// Covers what happens to the session around any reader: the time is capped at maxTime, ANSI
// follows the graphics type from 3 up, node 0 becomes 1 and names are upper-cased. The cap only
// lowers, so 1440 becomes 999 while -20 stays as it is.
TEST_F(DropFileTest, CommonForm) {
    struct Case {
        const char* name;
        int graphics;
        bool ansiBefore;
        std::int16_t minutes;
        // Unsigned up to 65535. Held in a signed 16-bit value that maximum would turn into -1 and
        // cut 32767 down, which the "large maximum" row guards against.
        std::uint16_t maxTime;
        int node;
        std::int16_t minutesAfter;
        bool ansiAfter;
        int nodeAfter;
    } cases[] = {
        {"graphics 3 sets ANSI", 3, false, 10, 999, 2, 10, true, 2},
        {"graphics 4 sets ANSI", 4, false, 10, 999, 2, 10, true, 2},
        {"graphics 2 clears ANSI", 2, true, 10, 999, 2, 10, false, 2},
        {"graphics 0", 0, true, 10, 999, 2, 10, false, 2},
        {"1440 minutes capped", 3, false, 1440, 999, 1, 999, true, 1},
        {"1200 minutes capped", 3, false, 1200, 999, 1, 999, true, 1},
        {"equal to the maximum", 3, false, 60, 60, 1, 60, true, 1},
        {"negative left alone", 3, false, -20, 60, 1, -20, true, 1},
        {"large maximum", 3, false, 32767, 65535, 1, 32767, true, 1},
        {"node 0 becomes 1", 3, false, 10, 999, 0, 10, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        doorSession.bbsType = 6; // no drop file: the fields stay as set here
        doorSession.graphicsType = static_cast<std::uint8_t>(c.graphics);
        doorSession.ansiGraphics = c.ansiBefore;
        doorSession.timeLimit = c.minutes;
        doorSession.maxTime = c.maxTime;
        doorSession.nodeNumber = static_cast<std::uint8_t>(c.node);
        // The port and speed start out non-zero so that the zeros expected below prove they were
        // cleared.
        doorSession.comPort = 3;
        doorSession.baudRate = 2400;
        // The bytes above 127 must come through unchanged while the plain letters around them are
        // upper-cased.
        doorSession.userFirstName = "j\x82r\x94me";
        doorSession.userLastName = "o'brien";
        setup::readDropFile();
        EXPECT_EQ(doorSession.timeLimit, c.minutesAfter);
        EXPECT_EQ(doorSession.ansiGraphics, c.ansiAfter);
        EXPECT_EQ(doorSession.nodeNumber, c.nodeAfter);
        EXPECT_EQ(doorSession.comPort, 0); // the line fields start from nothing
        EXPECT_EQ(doorSession.baudRate, 0);
        EXPECT_EQ(doorSession.userFirstName, "J\x82R\x94ME");
        EXPECT_EQ(doorSession.userLastName, "O'BRIEN");
    }
}

TEST_F(DropFileTest, NodeZeroFromTheCommandLine) {
    writeFile("KESTREL.CTL", "BBSTYPE RBBS\r\n");
    writeFile("DORINFO0.DEF", test::numberedLines(12, {{4, "COM1"}, {5, "2400 BAUD"}}));
    // A switch without a number gives node 0.
    host.commandLine = {"/N"};
    setup::readConfiguration("KESTREL.CTL");
    EXPECT_EQ(doorSession.nodeNumber, 0);
    // The file is looked up while the node is still 0, hence DORINFO0.DEF, and only then does the
    // node become 1. Changing it earlier would look for DORINFO1.DEF, and the speed below would
    // not be found.
    setup::readDropFile();
    EXPECT_EQ(doorSession.nodeNumber, 1);
    EXPECT_EQ(doorSession.baudRate, 2400);
}

TEST_F(DropFileTest, LongDropFileTimeIsCapped) {
    writeFile("KESTREL.CTL", "BBSTYPE DOORSYS\r\n");
    writeFile("DOOR.SYS", test::numberedLines(20, {{1, "COM1:"}, {19, "1440"}}));
    setup::readConfiguration("KESTREL.CTL");
    setup::readDropFile();
    EXPECT_EQ(doorSession.timeLimit, 999);
}

// Any bytes in any drop file: the reader returns and the record keeps its rules.
TEST_F(DropFileTest, RandomBytesAndEmptyFiles) {
    const std::pair<int, const char*> readers[] = {
        {3, "DORINFO1.DEF"}, {4, "PCBOARD.SYS"},  {5, "CHAIN.TXT"},
        {8, "INFO.BBS"},     {9, "CALLINFO.BBS"}, {10, "PCBOARD.SYS"},
        {11, "DOOR.SYS"},    {12, "SFDOORS.DAT"}, {13, "JUMPER.DAT"},
    };
    // A fixed seed gives the same bytes on every run, so the round named in a failure can be
    // repeated.
    std::mt19937 random(1996);
    for (const auto& [code, file] : readers) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(std::string(file) + " round " + std::to_string(round));
            // Round 0 is the empty file; the others hold 0 to 1999 bytes.
            std::string bytes(round == 0 ? 0 : random() % 2000, '\0');
            for (auto& b : bytes)
                b = static_cast<char>(random());
            writeFile(file, bytes);
            doorSession = {};
            doorSession.bbsType = static_cast<setup::BbsType>(code);
            doorSession.nodeNumber = 1;
            pc::clrScr();
            // Set only after the reader comes back, so it tells a normal return from a run that
            // ended inside the reader.
            bool returned = false;
            EXPECT_EQ(run([&] {
                          setup::readDropFile();
                          returned = true;
                      }),
                      0);
            EXPECT_TRUE(returned);
            EXPECT_GE(doorSession.nodeNumber, 1);
            EXPECT_LE(doorSession.timeLimit, static_cast<std::int32_t>(doorSession.maxTime));
            EXPECT_EQ(doorSession.ansiGraphics, doorSession.graphicsType >= 3);
            // Upper-casing a name that is already upper case changes nothing, so equality shows
            // that no lower-case letter is left.
            EXPECT_EQ(doorSession.userFirstName, upperCase(doorSession.userFirstName));
            EXPECT_EQ(doorSession.userLastName, upperCase(doorSession.userLastName));
        }
    }
}

// The shipped node directory, read the way a board starts the door: the
// drop path given as a Linux path, upper-cased like every argument.
TEST_F(DropFileTest, ExampleNodeDirectory) {
    std::filesystem::path example = std::filesystem::path(KESTREL_SOURCE_DIR) / "examples/node";
    struct Case {
        const char* name;
        // A line to add to the control file; when empty, the shipped file is used as it stands.
        std::string logon;
        test::CallerFields expected;
    } cases[] = {
        {"DOOR.SYS: a remote caller on COM1", "", {"ADA", "QUILL", 100, 30, 3, 1, 38400, false}},
        {"DOOR32.SYS: a caller on standard input and output",
         "BBSTYPE DOOR32",
         {"ADA", "QUILL", 100, 30, 3, 0, 38400, false}},
        {"CHAIN.TXT", "BBSTYPE WWIV", {"ADA", "QUILL", 100, 30, 3, 0, 0, true}},
        {"DORINFO1.DEF", "BBSTYPE RBBS", {"ADA", "QUILL", 100, 30, 3, 0, 0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        // Overwriting restores the shipped text and drops the BBSTYPE line that the previous row
        // appended.
        std::filesystem::copy_file(example / "KESTREL.CTL", nodeDir / "KESTREL.CTL",
                                   std::filesystem::copy_options::overwrite_existing);
        if (!c.logon.empty()) {
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before the configuration is read.
            std::ofstream(nodeDir / "KESTREL.CTL", std::ios::app) << c.logon << "\r\n";
        }
        host.commandLine = {"/p" + example.string()};
        setup::readConfiguration("KESTREL.CTL");
        EXPECT_EQ(doorSession.maxTime, 30);
        setup::readDropFile();
        EXPECT_EQ(test::callerFields(), c.expected);
    }
}

} // namespace
} // namespace kestrel
