/*
 * Feeds line-based drop files to the INFO.BBS, SFDOORS.DAT and JUMPER.DAT readers and checks the
 * caller fields they leave in doorSession. Each format has one table of good lines keyed by line
 * number; a case replaces a few of them through with(), numberedLines() turns the result into file
 * text, and read() writes the file and runs the reader. The last test checks the screen and the
 * program end when a file cannot be opened.
 */
#include "pc/console.h"
#include "setup/dropfile.h"
#include "setup/text_dropfiles2.h"
#include "setup_support.h"

#include <map>
#include <string>

namespace kestrel {
namespace {

using setup::doorSession;
using F = test::CallerFields;
using Lines = std::map<int, std::string>;

// The base is taken by value, so the shared constant tables stay unchanged from case to case. A
// line number missing from the base is added; none can be taken out.
Lines with(Lines base, const Lines& changes) {
    for (const auto& [n, v] : changes)
        base[n] = v;
    return base;
}

class TextDropFile2Test : public test::SetupTest {
protected:
    // Clears only the port and the speed before the reader runs, so a file that ends before those
    // lines is checked against 0. The other fields are the caller's to reset, which the table
    // tests do just before calling this.
    void read(void (*reader)(), const std::string& name, const std::string& bytes) {
        writeFile(name, bytes);
        doorSession.comPort = 0;
        doorSession.baudRate = 0;
        reader();
    }
};

// Only the first 25 characters of the line count: "Bartholomew " takes 12 of them, which leaves 13
// for "Montgomery-Sm". Words after the first are joined into the last name, and letter case is
// kept.
TEST_F(TextDropFile2Test, InfoName) {
    std::string nul(1, '\0');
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
        // The old text shows that an empty line clears both names instead of leaving them alone.
        PString<30> first = "old", last = "old";
        setup::splitInfoName(Text(c.line), first, last);
        EXPECT_EQ(first.str(), c.first);
        EXPECT_EQ(last.str(), c.last);
    }
}

const Lines infoLines = {{1, "John Smith"}, {2, "2400"}, {3, "1"},    {4, "20"}, {5, "FALSE"},
                         {6, "x"},          {7, "60"},   {8, "TRUE"}, {9, "y"}};

// The two flags are read differently: the local flag counts in either case, while the ANSI flag
// must be exactly "TRUE", so "true" gives graphics 1. Local mode follows its flag and not the
// port.
TEST_F(TextDropFile2Test, InfoBbs) {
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
        read(setup::readInfoBbs, "info.bbs", c.bytes);
        EXPECT_EQ(test::callerFields(), c.expected);
        // The session holds the ANSI choice twice, and both fields must agree.
        EXPECT_EQ(doorSession.ansiGraphics, c.expected.graphics == 3);
    }
    // The loop does not clear the screen, so this one look at the top row serves all the cases.
    EXPECT_EQ(screenText(0), "Opening file \"info.bbs\"");
}

const Lines sfdoorsLines = {{1, "1"},  {2, "John Smith"}, {5, "2400"}, {6, "2"},
                            {7, "60"}, {10, "TRUE"},      {11, "100"}};

TEST_F(TextDropFile2Test, SfdoorsDat) {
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
        read(setup::readSfdoorsDat, "sfdoors.dat", c.bytes);
        EXPECT_EQ(test::callerFields(), c.expected);
    }
    EXPECT_EQ(screenText(0), "Opening \"SFDOORS.DAT\".");
}

const Lines jumperLines = {{5, "John"},  {6, "Smith"}, {8, "60"},   {9, "1"},
                           {10, "2400"}, {15, "TRUE"}, {16, "TRUE"}};

TEST_F(TextDropFile2Test, JumperDat) {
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
        // The rows expect access 0, so the reader has to clear this value.
        doorSession.accessLevel = 99;
        read(setup::readJumperDat, "jumper.dat", c.bytes);
        EXPECT_EQ(test::callerFields(), c.expected);
    }
    EXPECT_EQ(screenText(0), "Opening JUMPER.DAT");
}

TEST_F(TextDropFile2Test, FilesThatCannotBeOpened) {
    struct Case {
        const char* name;
        void (*reader)();
        const char* file;
        const char* opening;
        const char* message;
    } cases[] = {
        {"INFO.BBS", setup::readInfoBbs, "info.bbs", "Opening file \"info.bbs\"",
         "Error in opening \"info.bbs\""},
        {"SFDOORS.DAT", setup::readSfdoorsDat, "SFDOORS.DAT", "Opening \"SFDOORS.DAT\".",
         "Cannot load SFDOORS.DAT"},
        {"JUMPER.DAT", setup::readJumperDat, "JUMPER.DAT", "Opening JUMPER.DAT",
         "Cannot open JUMPER.DAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the opening message of this run on row 0, where it is checked below.
        pc::clrScr();
        expectErrorEnd(c.reader, c.message);
        EXPECT_EQ(screenText(0), c.opening);
        // Without this the error line of the first run would still be on the screen, and the
        // search in expectErrorEnd would find it even if the second run printed none.
        pc::clrScr();
        // Now the name exists but is no file, so a reader that merely looked for the name would go
        // on.
        std::filesystem::create_directory(nodeDir / c.file);
        expectErrorEnd(c.reader, c.message);
        std::filesystem::remove(nodeDir / c.file);
    }
}

} // namespace
} // namespace kestrel
