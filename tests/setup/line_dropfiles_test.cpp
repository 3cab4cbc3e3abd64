/*
 * Checks how line-based drop files become the caller fields of the global doorSession. The helpers
 * that split names and read minutes and ports are tested directly. After that, each format has a
 * table whose rows mostly start from one good file and change a few lines. The loop over such a
 * table resets doorSession, passes the bytes to a reader through readDropFileWith and compares the
 * whole set of fields, so a reader that gets one field right but disturbs another still fails.
 * Expected values are listed as first name, last name, access level, minutes, graphics type, port,
 * speed and local flag.
 */
#include "pc/console.h"
#include "setup/config.h"
#include "setup/dropfile.h"
#include "setup/line_dropfiles.h"
#include "setup_support.h"

#include <map>
#include <string>
#include <vector>

namespace kestrel {
namespace {

using setup::doorSession;
using F = test::CallerFields;
using Lines = std::map<int, std::string>;

using test::with;

using LineDropFileTest = test::SetupTest;

// The name is cut at its first space, and the spaces in the rest are taken out, so "JOHN VAN DYKE"
// gives "JOHN" and "VANDYKE". A leading space therefore leaves the first name empty and puts
// everything in the last name. A tab is an ordinary character here and does not separate.
TEST_F(LineDropFileTest, SplitName) {
    struct Case {
        const char* name;
        const char* first;
        const char* last;
    } cases[] = {
        {"JOHN VAN DYKE", "JOHN", "VANDYKE"},
        {"CHER", "CHER", ""},
        {" LEADING SPACE", "", "LEADINGSPACE"},
        {"A  B  ", "A", "B"},
        {"", "", ""},
        {"tab\tinside name", "tab\tinside", "name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with old text, so the rows that expect an empty string pass only if
        // splitName overwrites its outputs, even when the name itself is empty.
        PString<30> first = "old", last = "old";
        setup::splitName(Text(c.name), first, last);
        EXPECT_EQ(first.str(), c.first);
        EXPECT_EQ(last.str(), c.last);
    }
    PString<30> first, last;
    // Each half of this 81-character name is cut to the 30 characters its string can hold. The ten
    // surplus letters of the first half are dropped and do not run over into the last name.
    setup::splitName(Text(std::string(40, 'a') + " " + std::string(40, 'b')), first, last);
    EXPECT_EQ(first.str(), std::string(30, 'a'));
    EXPECT_EQ(last.str(), std::string(30, 'b'));
}

// Seconds become whole minutes by dropping the remainder: 59 gives 0, where rounding would give 1,
// and 2225.78 gives 37. Digits after the point do not count, leading spaces are accepted, and a
// trailing space makes the number unreadable, which yields 0. A dollar sign marks hexadecimal, so
// $E10 is 3600 seconds and 60 minutes. The last row, 1966020 / 60 = 32767, reaches the largest
// signed 16-bit value.
TEST_F(LineDropFileTest, ChainMinutes) {
    struct Case {
        const char* line;
        int minutes;
    } cases[] = {
        {"3600.00", 60}, {"  3600.00", 60}, {"900.00", 15},  {"3600", 60},       {"2700", 45},
        {"2225.78", 37}, {"59", 0},         {"", 0},         {"abc", 0},         {"3600.", 60},
        {"3600 ", 0},    {"-120.00", -2},   {"$E10.00", 60}, {"1966020", 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(setup::chainMinutes(Text(c.line)), c.minutes);
    }
}

// The number after COM is the port, whatever the case of the letters. A closing colon may be left
// out, but nothing may follow it: "COM1: " with a trailing space gives 0, as do a missing number
// and a letter in its place. DoorSys below expects a caller on port 0 to be local.
TEST_F(LineDropFileTest, DoorSysPort) {
    struct Case {
        const char* line;
        int port;
    } cases[] = {
        {"COM1:", 1}, {"COM0:", 0}, {"COM2", 2},   {"com4:", 4},
        {"COM", 0},   {"", 0},      {"COM1: ", 0}, {"COMX:", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(setup::doorSysPort(Text(c.line)), c.port);
    }
}

Lines chainLines() {
    return {{1, "jsmith"},   {2, "John Smith"}, {11, "50"}, {14, "1"},        {15, "1"},
            {16, "3600.00"}, {20, "2400"},      {21, "1"},  {22, "Wild BBS"}, {23, "Jane Doe"}};
}

TEST_F(LineDropFileTest, ChainTxt) {
    // Inside this test the lambda hides the two-argument test::with. It takes a new copy of the
    // good file on each call and replaces or adds lines by number, so one row's changes cannot
    // reach the next.
    auto with = [](Lines changes) {
        Lines l = chainLines();
        for (auto& [n, v] : changes)
            l[n] = v;
        return l;
    };
    struct Case {
        const char* name;
        std::string bytes;
        F expected;
    } cases[] = {
        {"remote ANSI caller",
         test::numberedLines(30, chainLines()),
         {"John", "Smith", 50, 60, 3, 1, 2400, false}},
        {"LF line ends",
         test::numberedLines(23, chainLines(), "\n"),
         {"John", "Smith", 50, 60, 3, 1, 2400, false}},
        {"three-word name",
         test::numberedLines(23, with({{2, "JOHN VAN DYKE"}})),
         {"JOHN", "VANDYKE", 50, 60, 3, 1, 2400, false}},
        {"no ANSI",
         test::numberedLines(23, with({{14, "0"}})),
         {"John", "Smith", 50, 60, 1, 1, 2400, false}},
        {"ANSI flag other than 0",
         test::numberedLines(23, with({{14, "0 "}})),
         {"John", "Smith", 50, 60, 3, 1, 2400, false}},
        {"local",
         test::numberedLines(23, with({{15, "0"}, {20, "0"}, {21, "0"}})),
         {"John", "Smith", 50, 60, 3, 0, 0, true}},
        {"whole seconds",
         test::numberedLines(23, with({{16, "2700"}})),
         {"John", "Smith", 50, 45, 3, 1, 2400, false}},
        {"900.00 seconds",
         test::numberedLines(23, with({{16, "900.00"}})),
         {"John", "Smith", 50, 15, 3, 1, 2400, false}},
        {"leading spaces on numbers",
         test::numberedLines(23,
                             with({{11, "  50"}, {16, "  3600.00"}, {20, " 38400"}, {21, " 2"}})),
         {"John", "Smith", 50, 60, 3, 2, 38400, false}},
        {"ends before line 14",
         test::numberedLines(3, chainLines()),
         {"John", "Smith", 0, 0, 3, 0, 0, false}},
        {"empty file", "", {"", "", 0, 0, 3, 0, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset, a field the reader failed to write could still hold the right value
        // from the row before, since many rows expect the same caller.
        doorSession = {};
        readDropFileWith(setup::readChainTxt, "chain.txt", c.bytes);
        EXPECT_EQ(test::callerFields(), c.expected);
        // The flag and the graphics type are separate fields that have to agree: the flag is set
        // exactly when the type is 3.
        EXPECT_EQ(doorSession.ansiGraphics, c.expected.graphics == 3);
    }
}

TEST_F(LineDropFileTest, ChainTxtBoardAndSysop) {
    readDropFileWith(setup::readChainTxt, "chain.txt",
                     test::numberedLines(23, {{22, std::string(75, 'b')}, {23, "Jane Doe"}}));
    EXPECT_EQ(doorSession.bbsName.str(), std::string(70, 'b'));
    EXPECT_EQ(doorSession.sysopFirstName, "Jane");
    EXPECT_EQ(doorSession.sysopLastName, "Doe");
    EXPECT_EQ(pc::whereY(), 2);
    EXPECT_EQ(screenText(0), "Opening file \"Chain.txt\"");
}

TEST_F(LineDropFileTest, ChainTxtInTheDropPath) {
    std::filesystem::create_directory(nodeDir / "wwiv");
    writeFile("wwiv/chain.txt", test::numberedLines(23, chainLines()));
    // The path is given in DOS form, with capitals and a closing backslash, while the directory on
    // disk is in lower case. The reader has to find the file all the same, and dropPath must be
    // set before the call because the reader takes no argument.
    doorSession.dropPath = "WWIV\\";
    setup::readChainTxt();
    EXPECT_EQ(doorSession.userFirstName, "John");
}

Lines callinfoLines() {
    return {{1, "John Smith"}, {4, "50"},    {5, "60"},   {6, "COLOR"},
            {28, "REMOTE"},    {29, "COM2"}, {31, "2400"}};
}

TEST_F(LineDropFileTest, CallinfoBbs) {
    auto with = [](Lines changes) {
        Lines l = callinfoLines();
        for (auto& [n, v] : changes)
            l[n] = v;
        return l;
    };
    struct Case {
        const char* name;
        std::string bytes;
        F expected;
    } cases[] = {
        {"remote colour caller",
         test::numberedLines(31, callinfoLines()),
         {"John", "Smith", 50, 60, 3, 2, 2400, false}},
        {"LF line ends",
         test::numberedLines(40, callinfoLines(), "\n"),
         {"John", "Smith", 50, 60, 3, 2, 2400, false}},
        {"color in lower case",
         test::numberedLines(31, with({{6, "color"}})),
         {"John", "Smith", 50, 60, 3, 2, 2400, false}},
        {"COLOR and a space",
         test::numberedLines(31, with({{6, "COLOR "}})),
         {"John", "Smith", 50, 60, 1, 2, 2400, false}},
        {"mono",
         test::numberedLines(31, with({{6, "MONO"}})),
         {"John", "Smith", 50, 60, 1, 2, 2400, false}},
        {"Remote",
         test::numberedLines(31, with({{28, "Remote"}, {29, "COM3"}})),
         {"John", "Smith", 50, 60, 3, 3, 2400, false}},
        {"local",
         test::numberedLines(31, with({{28, "LOCAL"}, {29, "COM0"}, {31, "0"}})),
         {"John", "Smith", 50, 60, 3, 0, 0, true}},
        {"port line short",
         test::numberedLines(31, with({{29, "CO"}})),
         {"John", "Smith", 50, 60, 3, 0, 2400, false}},
        {"port COM1 with more after it",
         test::numberedLines(31, with({{29, "COM1:"}})),
         {"John", "Smith", 50, 60, 3, 1, 2400, false}},
        {"leading spaces on numbers",
         test::numberedLines(31, with({{4, " 50"}, {5, " 60"}})),
         {"John", "Smith", 50, 60, 3, 2, 2400, false}},
        {"ends before line 28",
         test::numberedLines(10, callinfoLines()),
         {"John", "Smith", 50, 60, 3, 0, 0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        readDropFileWith(setup::readCallinfoBbs, "callinfo.bbs", c.bytes);
        EXPECT_EQ(test::callerFields(), c.expected);
        EXPECT_EQ(doorSession.ansiGraphics, c.expected.graphics == 3);
    }
    EXPECT_EQ(screenText(0), "Opening file \"Callinfo.bbs\".");
}

Lines doorSysLines() {
    return {{1, "COM1:"}, {5, "38400"}, {10, "JOHN SMITH"}, {15, "100"}, {19, "60"}, {20, "GR"}};
}

TEST_F(LineDropFileTest, DoorSys) {
    auto with = [](Lines changes) {
        Lines l = doorSysLines();
        for (auto& [n, v] : changes)
            l[n] = v;
        return l;
    };
    // Here the graphics code must be "GR" in capitals; "gr" gives type 1 like any other text.
    // Names are raised to capitals before they are compared, so "mary ann smith" is expected as
    // "MARY" and "ANNSMITH". An empty file yields port 0 and with it a local caller without ANSI.
    struct Case {
        const char* name;
        std::string bytes;
        F expected;
    } cases[] = {
        {"remote",
         test::numberedLines(52, doorSysLines()),
         {"JOHN", "SMITH", 100, 60, 3, 1, 38400, false}},
        {"LF line ends",
         test::numberedLines(52, doorSysLines(), "\n"),
         {"JOHN", "SMITH", 100, 60, 3, 1, 38400, false}},
        {"COM0: is local",
         test::numberedLines(20, with({{1, "COM0:"}, {5, "0"}})),
         {"JOHN", "SMITH", 100, 60, 3, 0, 0, true}},
        {"COM2 without a colon",
         test::numberedLines(20, with({{1, "COM2"}})),
         {"JOHN", "SMITH", 100, 60, 3, 2, 38400, false}},
        {"gr is not GR",
         test::numberedLines(20, with({{20, "gr"}})),
         {"JOHN", "SMITH", 100, 60, 1, 1, 38400, false}},
        {"NG",
         test::numberedLines(20, with({{20, "NG"}})),
         {"JOHN", "SMITH", 100, 60, 1, 1, 38400, false}},
        {"name upper-cased and split",
         test::numberedLines(20, with({{10, "mary ann smith"}})),
         {"MARY", "ANNSMITH", 100, 60, 3, 1, 38400, false}},
        {"leading spaces on numbers",
         test::numberedLines(20, with({{5, " 19200"}, {15, "  30"}, {19, " 45"}})),
         {"JOHN", "SMITH", 30, 45, 3, 1, 19200, false}},
        // 115200 wrapped to 16 bits would be 49664: a slow line for a fast one.
        {"speed above 16 bits kept as 65535",
         test::numberedLines(20, with({{5, "115200"}})),
         {"JOHN", "SMITH", 100, 60, 3, 1, 65535, false}},
        {"speed 65535 as it is",
         test::numberedLines(20, with({{5, "65535"}})),
         {"JOHN", "SMITH", 100, 60, 3, 1, 65535, false}},
        {"empty file", "", {"", "", 0, 0, 1, 0, 0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        readDropFileWith(setup::readDoorSys, "door.sys", c.bytes);
        EXPECT_EQ(test::callerFields(), c.expected);
    }
    EXPECT_EQ(screenText(0), "Opening \"DOOR.SYS\".");
}

TEST_F(LineDropFileTest, InfoName) {
    // Built by count because a "\0" literal converted to std::string would end at its first
    // character and add nothing to the line.
    std::string nul(1, '\0');
    // The line is cut to 25 characters before it is split. "Bartholomew" and the space use 12 of
    // them, which leaves 13 for "Montgomery-Sm", well under the 30 the field could hold. A NUL
    // separates like a space, and NULs at the end do not become part of the last name.
    struct Case {
        const char* name;
        std::string line;
        const char* first;
        const char* last;
    } cases[] = {
        {"two words", "John Smith", "John", "Smith"},
        {"three words", "JOHN VAN DYKE", "JOHN", "VANDYKE"},
        {"NUL separates", "Ann" + nul + "Lee" + nul + nul, "Ann", "Lee"},
        {"only 25 characters count", "Bartholomew Montgomery-Smithers", "Bartholomew",
         "Montgomery-Sm"},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PString<30> first = "old", last = "old";
        setup::splitInfoName(Text(c.line), first, last);
        EXPECT_EQ(first.str(), c.first);
        EXPECT_EQ(last.str(), c.last);
    }
}

const Lines infoLines = {{1, "John Smith"}, {2, "2400"}, {3, "1"},    {4, "20"}, {5, "FALSE"},
                         {6, "x"},          {7, "60"},   {8, "TRUE"}, {9, "y"}};

TEST_F(LineDropFileTest, InfoBbs) {
    struct Case {
        const char* name;
        std::string bytes;
        F expected;
    } cases[] = {
        {"remote ANSI",
         test::numberedLines(9, infoLines),
         {"John", "Smith", 20, 60, 3, 1, 2400, false}},
        {"LF line ends",
         test::numberedLines(9, infoLines, "\n"),
         {"John", "Smith", 20, 60, 3, 1, 2400, false}},
        {"local flag in lower case",
         test::numberedLines(9, with(infoLines, {{5, "true"}})),
         {"John", "Smith", 20, 60, 3, 1, 2400, true}},
        {"ANSI flag in lower case",
         test::numberedLines(9, with(infoLines, {{8, "true"}})),
         {"John", "Smith", 20, 60, 1, 1, 2400, false}},
        {"leading spaces on numbers",
         test::numberedLines(9, with(infoLines, {{2, " 9600"}, {3, " 2"}, {7, " 30"}})),
         {"John", "Smith", 20, 30, 3, 2, 9600, false}},
        {"long name",
         test::numberedLines(9, with(infoLines, {{1, "Bartholomew Montgomery-Smithers"}})),
         {"Bartholomew", "Montgomery-Sm", 20, 60, 3, 1, 2400, false}},
        {"empty file", "", {"", "", 0, 0, 1, 0, 0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        readDropFileWith(setup::readInfoBbs, "info.bbs", c.bytes);
        EXPECT_EQ(test::callerFields(), c.expected);
        EXPECT_EQ(doorSession.ansiGraphics, c.expected.graphics == 3);
    }
    EXPECT_EQ(screenText(0), "Opening file \"info.bbs\"");
}

const Lines sfdoorsLines = {{1, "1"},  {2, "John Smith"}, {5, "2400"}, {6, "2"},
                            {7, "60"}, {10, "TRUE"},      {11, "100"}};

TEST_F(LineDropFileTest, SfdoorsDat) {
    struct Case {
        const char* name;
        std::string bytes;
        F expected;
    } cases[] = {
        {"remote ANSI",
         test::numberedLines(20, sfdoorsLines),
         {"JOHN", "SMITH", 100, 60, 3, 2, 2400, false}},
        {"LF line ends",
         test::numberedLines(20, sfdoorsLines, "\n"),
         {"JOHN", "SMITH", 100, 60, 3, 2, 2400, false}},
        {"port 0 decides",
         test::numberedLines(11, with(sfdoorsLines, {{6, "0"}})),
         {"JOHN", "SMITH", 100, 60, 3, 0, 2400, true}},
        {"speed 0 with a port",
         test::numberedLines(11, with(sfdoorsLines, {{5, "0"}})),
         {"JOHN", "SMITH", 100, 60, 3, 2, 0, false}},
        {"ANSI flag in lower case",
         test::numberedLines(11, with(sfdoorsLines, {{10, "true"}})),
         {"JOHN", "SMITH", 100, 60, 3, 2, 2400, false}},
        {"no ANSI",
         test::numberedLines(11, with(sfdoorsLines, {{10, "FALSE"}})),
         {"JOHN", "SMITH", 100, 60, 1, 2, 2400, false}},
        {"three-word name",
         test::numberedLines(11, with(sfdoorsLines, {{2, "mary ann smith"}})),
         {"MARY", "ANNSMITH", 100, 60, 3, 2, 2400, false}},
        {"ends before line 6",
         test::numberedLines(5, sfdoorsLines),
         {"JOHN", "SMITH", 0, 0, 1, 0, 2400, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        readDropFileWith(setup::readSfdoorsDat, "sfdoors.dat", c.bytes);
        EXPECT_EQ(test::callerFields(), c.expected);
    }
    EXPECT_EQ(screenText(0), "Opening \"SFDOORS.DAT\".");
}

const Lines jumperLines = {{5, "John"},  {6, "Smith"}, {8, "60"},   {9, "1"},
                           {10, "2400"}, {15, "TRUE"}, {16, "TRUE"}};

TEST_F(LineDropFileTest, JumperDat) {
    struct Case {
        const char* name;
        std::string bytes;
        F expected;
    } cases[] = {
        {"remote ANSI",
         test::numberedLines(16, jumperLines),
         {"John", "Smith", 0, 60, 3, 1, 2400, false}},
        {"LF line ends",
         test::numberedLines(20, jumperLines, "\n"),
         {"John", "Smith", 0, 60, 3, 1, 2400, false}},
        {"extended, no ANSI",
         test::numberedLines(16, with(jumperLines, {{16, "FALSE"}})),
         {"John", "Smith", 0, 60, 2, 1, 2400, false}},
        {"ANSI without extended",
         test::numberedLines(16, with(jumperLines, {{15, "FALSE"}})),
         {"John", "Smith", 0, 60, 3, 1, 2400, false}},
        {"lower case flags",
         test::numberedLines(16, with(jumperLines, {{15, "true"}, {16, "false"}})),
         {"John", "Smith", 0, 60, 1, 1, 2400, false}},
        {"neither",
         test::numberedLines(16, with(jumperLines, {{15, "FALSE"}, {16, "FALSE"}})),
         {"John", "Smith", 0, 60, 1, 1, 2400, false}},
        {"port 0",
         test::numberedLines(16, with(jumperLines, {{9, "0"}})),
         {"John", "Smith", 0, 60, 3, 0, 2400, true}},
        {"speed 0",
         test::numberedLines(16, with(jumperLines, {{10, "0"}})),
         {"John", "Smith", 0, 60, 3, 1, 0, true}},
        {"first name cut to 30",
         test::numberedLines(16, with(jumperLines, {{5, std::string(40, 'j')}})),
         {std::string(30, 'j'), "Smith", 0, 60, 3, 1, 2400, false}},
        {"ends before line 9",
         test::numberedLines(8, jumperLines),
         {"John", "Smith", 0, 60, 1, 0, 0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        doorSession.localMode = true; // set back by the reader before it opens the file
        // Each row expects level 0, so this value shows that the reader clears the level and does
        // not merely leave it alone.
        doorSession.accessLevel = 99;
        readDropFileWith(setup::readJumperDat, "jumper.dat", c.bytes);
        EXPECT_EQ(test::callerFields(), c.expected);
    }
    EXPECT_EQ(screenText(0), "Opening JUMPER.DAT");
}

} // namespace
} // namespace kestrel

namespace kestrel {
namespace {

// DOOR32.SYS as the packages that write it do (their documentation and
// source): comm type, handle, speed, software, record, real name, alias,
// level, minutes, emulation, node.
TEST_F(LineDropFileTest, Door32Sys) {
    // Comm type 0 means local unless the handle is -1, which marks a remote caller served through
    // standard input and output. The port is 0 in every row, because the connection is described
    // by the handle. Emulation 0 gives graphics 1, and the values 1, 2 and 4 give 3. Minutes are
    // taken as written, so 2640 is not divided down to 44.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        F expected;
        // The value -1 stands for no usable handle. Handles 0 and 1 from the file are expected as
        // -1, while 4, 5 and 6 are kept.
        std::int32_t handle;
        std::uint8_t node;
    } cases[] = {
        {"telnet caller, its socket as descriptor 5",
         {"2", "5", "115200", "Mystic BBS 1.12", "7", "Ada Quill", "ada", "50", "45", "1", "3"},
         {"ADA", "QUILL", 50, 45, 3, 0, 65535, false},
         5,
         3},
        {"comm type 0 for every caller, the socket in line 2",
         {"0", "6", "38400", "Some BBS", "1", "Ben Rook", "", "20", "30", "1", "2"},
         {"BEN", "ROOK", 20, 30, 3, 0, 38400, true},
         6,
         2},
        {"a board's stdio mode: comm type 0, handle -1",
         {"0", "-1", "38400", "Some BBS", "1", "Cy Moss", "cy", "10", "60", "1", "1"},
         {"CY", "MOSS", 10, 60, 3, 0, 38400, false},
         -1,
         1},
        {"local: comm type 0, handle 0",
         {"0", "0", "0", "Some BBS", "1", "Sysop Jo", "", "255", "999", "1", "1"},
         {"SYSOP", "JO", 255, 999, 3, 0, 0, true},
         -1,
         1},
        {"a standard descriptor is no handle",
         {"2", "1", "57600", "Some BBS", "1", "Di Fenn", "", "10", "20", "0", "4"},
         {"DI", "FENN", 10, 20, 1, 0, 57600, false},
         -1,
         4},
        {"seconds written in line 9 are read as minutes",
         {"2", "5", "115200", "Some BBS", "1", "Ed Lark", "", "10", "2640", "1", "1"},
         {"ED", "LARK", 10, 2640, 3, 0, 65535, false},
         5,
         1},
        {"no real name: the alias",
         {"1", "4", "19200", "Some BBS", "1", "", "night owl", "10", "20", "2", "1"},
         {"NIGHT", "OWL", 10, 20, 3, 0, 19200, false},
         4,
         1},
        {"RIP and MaxGraphics draw ANSI",
         {"1", "4", "19200", "Some BBS", "1", "Fay Wren", "", "10", "20", "4", "1"},
         {"FAY", "WREN", 10, 20, 3, 0, 19200, false},
         4,
         1},
        {"a long name split as DOOR.SYS does",
         {"2", "5", "38400", "Some BBS", "1", "mary ann smith", "", "10", "20", "1", "1"},
         {"MARY", "ANNSMITH", 10, 20, 3, 0, 38400, false},
         5,
         1},
        {"an empty file", {}, {"", "", 0, 0, 1, 0, 0, true}, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row runs once per kind of line end. The reset sits inside this loop so that the
        // second pass cannot succeed on fields left by the first.
        for (const char* end : {"\r\n", "\n"}) {
            doorSession = {};
            std::string bytes;
            for (const auto& l : c.lines)
                bytes += l + end;
            readDropFileWith(setup::readDoor32Sys, "door32.sys", bytes);
            EXPECT_EQ(test::callerFields(), c.expected);
            EXPECT_EQ(doorSession.callerHandle, c.handle);
            EXPECT_EQ(doorSession.nodeNumber, c.node);
        }
    }
    EXPECT_EQ(screenText(0), "Opening \"DOOR32.SYS\".");
}

// The file names node 3 in its last line, but with nodeSwitch set the reader must keep the 7
// already in the session. Both values have to be in place before the read.
TEST_F(LineDropFileTest, Door32NodeSwitchWins) {
    setup::configuration.nodeSwitch = true;
    doorSession.nodeNumber = 7;
    readDropFileWith(setup::readDoor32Sys, "DOOR32.SYS",
                     "2\r\n5\r\n38400\r\nX\r\n1\r\nAl Bee\r\n\r\n1\r\n5\r\n1\r\n3\r\n");
    EXPECT_EQ(doorSession.nodeNumber, 7);
    // The configuration is global, so the switch is cleared here and does not stay on after the
    // test body.
    setup::configuration = {};
}

} // namespace
} // namespace kestrel
