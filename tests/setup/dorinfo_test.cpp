/*
 * Checks the DORINFO reader: how it parses the lines, which file name it opens and what it reports
 * when no file opens. Most tests put a file in the node directory, call the reader and inspect the
 * global doorSession, which carries the node number and drop path in and the parsed fields out.
 * The session and the directory outlive a table row, so the loops that call the reader reset the
 * session for each row, and the file-name loops also remove what they wrote. In those loops the
 * port number serves as a marker for the file that was read.
 */
#include "pc/console.h"
#include "setup/dorinfo.h"
#include "setup/dropfile.h"
#include "setup_support.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kestrel {
namespace {

using setup::doorSession;
using F = test::CallerFields;

std::string dorinfo(const std::string& port, const std::string& speed, const std::string& first,
                    const std::string& last, const std::string& graphics, const std::string& level,
                    const std::string& minutes, const std::string& end = "\r\n") {
    return test::lines({"THE VANDOR BBS", "JORIN", "PELLAM", port, speed, "0", first, last,
                        "Springfield, OR", graphics, level, minutes},
                       end);
}

class DorinfoTest : public test::SetupTest {
protected:
    // A fresh session looks for DORINFO1.DEF, so tests that leave the node number alone can use
    // the default name. Any other node or drop path needs a matching fileName.
    void read(const std::string& bytes, const std::string& fileName = "DORINFO1.DEF") {
        readDropFileWith(setup::readDorinfo, fileName, bytes);
    }
};

// When the line holds an upper-case BAUD, the result is the text before it less one character,
// which is normally the space. "2400 BAUD" gives "2400", but in "2400BAUD" four characters stand
// before the word and only "240" is left. Without BAUD, a leading number is kept together with its
// leading spaces and cut at the comma, and a line such as "LOCAL" gives an empty text.
TEST_F(DorinfoTest, SpeedText) {
    struct Case {
        const char* line;
        const char* text;
    } cases[] = {
        {"2400 BAUD,N,8,1", "2400"},
        {"19200 BAUD", "19200"},
        {"2400BAUD", "240"},
        {"LOCAL BAUD", "LOCAL"},
        {"LOCAL", ""},
        {"BAUD", ""},
        {" BAUD", ""},
        {"9 BAUD", "9"},
        {"57600", "57600"},
        {"  38400", "  38400"},
        {"38400,N,8,1", "38400"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(setup::dorinfoSpeedText(Text(c.line)).str(), c.text);
    }
}

// The last expected field, local, is true when either the port or the speed comes out as 0. "COM0"
// at 2400 is therefore local, and so is "COM1" with a speed line that holds no number. A port line
// that is too short or has no digit in fourth place also counts as port 0.
TEST_F(DorinfoTest, Files) {
    // Fixes graphics, level and minutes at 1, 50 and 60, which is why the rows built with it
    // expect 50, 60 and a graphics type of 3.
    auto full = [](std::string port, std::string speed) {
        return dorinfo(port, speed, "John", "Smith", "1", "50", "60");
    };
    // The expected values stand in the order first name, last name, level, minutes, graphics type,
    // port, speed, local.
    struct Case {
        const char* name;
        std::string bytes;
        F expected;
    } cases[] = {
        {"remote", full("COM2", "2400 BAUD,N,8,1"), {"JOHN", "SMITH", 50, 60, 3, 2, 2400, false}},
        {"COM0 is local whatever the speed",
         full("COM0", "2400 BAUD,N,8,1"),
         {"JOHN", "SMITH", 50, 60, 3, 0, 2400, true}},
        {"19200", full("COM1", "19200 BAUD"), {"JOHN", "SMITH", 50, 60, 3, 1, 19200, false}},
        {"LOCAL BAUD", full("COM1", "LOCAL BAUD"), {"JOHN", "SMITH", 50, 60, 3, 1, 0, true}},
        {"LOCAL", full("COM1", "LOCAL"), {"JOHN", "SMITH", 50, 60, 3, 1, 0, true}},
        {"LOCA BAUD", full("COM1", "LOCA BAUD"), {"JOHN", "SMITH", 50, 60, 3, 1, 0, true}},
        {"number glued to BAUD",
         full("COM1", "2400BAUD"),
         {"JOHN", "SMITH", 50, 60, 3, 1, 240, false}},
        {"lower-case baud",
         full("COM1", "9600 baud,n,8,1"),
         {"JOHN", "SMITH", 50, 60, 3, 1, 9600, false}},
        {"speed without BAUD",
         full("COM1", "57600"),
         {"JOHN", "SMITH", 50, 60, 3, 1, 57600, false}},
        {"speed without BAUD, settings",
         full("COM1", " 38400,N,8,1"),
         {"JOHN", "SMITH", 50, 60, 3, 1, 38400, false}},
        {"garbled speed is local", full("COM1", "fast"), {"JOHN", "SMITH", 50, 60, 3, 1, 0, true}},
        {"port line too short",
         full("COM", "2400 BAUD"),
         {"JOHN", "SMITH", 50, 60, 3, 0, 2400, true}},
        {"port in lower case",
         full("com3", "2400 BAUD"),
         {"JOHN", "SMITH", 50, 60, 3, 3, 2400, false}},
        {"port not a digit",
         full("COMX", "2400 BAUD"),
         {"JOHN", "SMITH", 50, 60, 3, 0, 2400, true}},
        {"LF line ends",
         dorinfo("COM1", "2400 BAUD", "john", "smith", "1", "50", "60", "\n"),
         {"JOHN", "SMITH", 50, 60, 3, 1, 2400, false}},
        {"mixed line ends",
         "BBS\r\nJORIN\nPELLAM\r\nCOM1\n2400 BAUD\r\n0\njohn\r\nsmith\ncity\r\n1\n50\r\n60",
         {"JOHN", "SMITH", 50, 60, 3, 1, 2400, false}},
        {"graphics 1 with trailing spaces",
         dorinfo("COM1", "2400 BAUD", "A", "B", "1   ", "50", "60"),
         {"A", "B", 50, 60, 3, 1, 2400, false}},
        {"graphics 1 with leading spaces",
         dorinfo("COM1", "2400 BAUD", "A", "B", "  1", "50", "60"),
         {"A", "B", 50, 60, 3, 1, 2400, false}},
        {"graphics 0",
         dorinfo("COM1", "2400 BAUD", "A", "B", "0", "50", "60"),
         {"A", "B", 50, 60, 2, 1, 2400, false}},
        {"graphics 2",
         dorinfo("COM1", "2400 BAUD", "A", "B", "2", "50", "60"),
         {"A", "B", 50, 60, 4, 1, 2400, false}},
        {"graphics Y is no number",
         dorinfo("COM1", "2400 BAUD", "A", "B", "Y", "50", "60"),
         {"A", "B", 50, 60, 2, 1, 2400, false}},
        {"level and minutes with spaces",
         dorinfo("COM1", "2400 BAUD", "A", "B", "1", "  100  ", " 45 "),
         {"A", "B", 100, 45, 3, 1, 2400, false}},
        {"accented names stay",
         dorinfo("COM1", "2400 BAUD", "\x82mile", "m\x81ller", "1", "5", "6"),
         {"\x82MILE", "M\x81LLER", 5, 6, 3, 1, 2400, false}},
        {"name cut to 30",
         dorinfo("COM1", "2400 BAUD", std::string(40, 'f'), "B", "1", "5", "6"),
         {std::string(30, 'F'), "B", 5, 6, 3, 1, 2400, false}},
        {"only 8 lines",
         test::lines({"BBS", "J", "P", "COM1", "2400 BAUD", "0", "ann", "lee"}),
         {"ANN", "LEE", 0, 0, 2, 1, 2400, false}},
        {"empty file", "", {"", "", 0, 0, 2, 0, 0, true}},
        {"ctrl-z ends it",
         full("COM1", "2400 BAUD").substr(0, 48) + "\x1A" + "COM4",
         {"", "", 0, 0, 2, 1, 2400, false}},
    };
    // The Ctrl-Z row keeps 48 characters, 16 + 7 + 8 + 6 + 11, which are the first five lines with
    // their CR LF. Port 1 and speed 2400 are therefore read, while the names stay empty and the
    // COM4 behind the mark has no effect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Short and empty files expect zeros and empty names, so values from the row before must
        // not linger.
        doorSession = {};
        read(c.bytes);
        EXPECT_EQ(test::callerFields(), c.expected);
    }
}

// With the flag on, as in a fresh session, a graphics line of "1" gives type 3; with it off, the
// same line gives 2.
TEST_F(DorinfoTest, ColourOneShiftOff) {
    doorSession.oneMeansColour = false;
    read(dorinfo("COM1", "2400 BAUD", "A", "B", "1", "50", "60"));
    EXPECT_EQ(doorSession.graphicsType, 2);
}

TEST_F(DorinfoTest, FileNameFromNodeAndPath) {
    struct Case {
        const char* name;
        int node;
        std::string dropPath;
        // The name as created on disk. Its case may differ from the name the reader builds, which
        // must still find it.
        const char* onDisk;
    };
    // The node directory as a DOS path with a drive letter, in upper case.
    std::string dosDir = "C:";
    // A directory such as /tmp/ab becomes C:\TMP\AB, so the reader has to ignore the drive letter
    // and match every path component without regard to case.
    for (char ch : nodeDir.string())
        dosDir += ch == '/' ? '\\' : static_cast<char>(std::toupper(ch));
    const Case cases[] = {
        {"node 3, current directory", 3, "", "DORINFO3.DEF"},
        {"node 12", 12, "", "DORINFO12.DEF"},
        {"node 0 before the stage makes it 1", 0, "", "DORINFO0.DEF"},
        {"lower case on disk", 1, "", "dorinfo1.def"},
        {"drop path", 3, "BBS\\", "bbs/DORINFO3.DEF"},
        {"drive and full path", 3, dosDir + "\\BBS\\", "bbs/DORINFO3.DEF"},
        {"drop path with slashes", 4, "BBS/", "bbs/dorinfo4.def"},
    };
    std::filesystem::create_directory(nodeDir / "bbs");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        doorSession.nodeNumber = static_cast<std::uint8_t>(c.node);
        doorSession.dropPath = Text(c.dropPath);
        // COM2 differs from the port of 0 that an unread file would leave, so the check below
        // proves that this file was found.
        read(dorinfo("COM2", "2400 BAUD", "A", "B", "1", "50", "60"), c.onDisk);
        EXPECT_EQ(doorSession.comPort, 2);
        // Several rows use node 3. A DORINFO3.DEF left in the node directory could hide a reader
        // that ignores the drop path.
        std::filesystem::remove(nodeDir / c.onDisk);
    }
}

TEST_F(DorinfoTest, MissingFile) {
    doorSession.nodeNumber = 3;
    doorSession.dropPath = "C:\\BBS\\";
    // The expected text has the bare file name, without the drop path set above.
    expectErrorEnd([] { setup::readDorinfo(); }, "Can't open DORINFO3.DEF");
}

// Node 10 takes the digit 0 and nodes 11 to 36 take the letters a to z, so node 12 is one past 'a'
// and gives 'b'. Outside 10 to 36 there is no short name and the result is empty.
TEST_F(DorinfoTest, ShortNamesOfNodesTenAndUp) {
    struct Case {
        std::uint16_t node;
        const char* name;
    } cases[] = {
        {9, ""},
        {10, "DORINFO0.DEF"},
        {11, "DORINFOa.DEF"},
        {12, "DORINFOb.DEF"},
        {36, "DORINFOz.DEF"},
        {37, ""},
        {255, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        EXPECT_EQ(setup::dorinfoShortName(c.node).str(), c.name);
    }
}

TEST_F(DorinfoTest, NodesTenAndUpUnderTheBoardsShortNames) {
    struct Case {
        const char* name;
        int node;
        std::vector<std::pair<const char*, const char*>> onDisk; // file, port line
        std::uint8_t port;                                       // the file read
    } cases[] = {
        {"node 10, DORINFO0.DEF", 10, {{"DORINFO0.DEF", "COM2"}}, 2},
        {"node 11, lower-case letter", 11, {{"DORINFOa.DEF", "COM3"}}, 3},
        {"node 11, all lower case", 11, {{"dorinfoa.def", "COM3"}}, 3},
        {"node 12, upper-case letter", 12, {{"DORINFOB.DEF", "COM4"}}, 4},
        {"node 36, the last letter", 36, {{"DORINFOz.DEF", "COM1"}}, 1},
        {"the decimal name wins when both are there",
         11,
         {{"DORINFO11.DEF", "COM1"}, {"DORINFOa.DEF", "COM3"}},
         1},
        {"node 1 never reads DORINFOa.DEF",
         1,
         {{"DORINFO1.DEF", "COM2"}, {"DORINFOa.DEF", "COM3"}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        doorSession.nodeNumber = static_cast<std::uint8_t>(c.node);
        // All files of a row are in place before the single read, so a row with two files shows
        // which name is preferred.
        for (const auto& [file, port] : c.onDisk)
            writeFile(file, dorinfo(port, "2400 BAUD", "A", "B", "1", "50", "60"));
        setup::readDorinfo();
        EXPECT_EQ(doorSession.comPort, c.port);
        // Node 11 appears in several rows, and a leftover file from one could satisfy or upset the
        // next.
        for (const auto& [file, port] : c.onDisk)
            std::filesystem::remove(nodeDir / file);
    }
}

TEST_F(DorinfoTest, NodeTenAndUpWithNeitherFileNamesTheDecimalOneFirst) {
    struct Case {
        int node;
        const char* message;
        const char* first;
        const char* other;
    } cases[] = {
        {10, "Can't open DORINFO10.DEF", "DORINFO10.DEF", "DORINFO0.DEF"},
        {11, "Can't open DORINFO11.DEF", "DORINFO11.DEF", "DORINFOa.DEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        doorSession = {};
        doorSession.nodeNumber = static_cast<std::uint8_t>(c.node);
        // Each row expects exactly one report, so those of the row before have to go.
        host.reports.clear();
        expectErrorEnd([] { setup::readDorinfo(); }, c.message);
        ASSERT_EQ(host.reports.size(), 1u);
        const std::string& line = host.reports[0];
        std::size_t first = line.find((nodeDir / c.first).string() + ": No such file or directory");
        std::size_t other = line.find((nodeDir / c.other).string() + ": No such file or directory");
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // report begins with the message.
        EXPECT_EQ(line.rfind(std::string(c.message) + ": ", 0), 0u) << line;
        EXPECT_NE(first, std::string::npos) << line;
        EXPECT_NE(other, std::string::npos) << line;
        // The decimal name is tried first, and the report lists the two failures in that order.
        EXPECT_LT(first, other) << line;
    }
}

TEST_F(DorinfoTest, ADecimalFileThatWillNotOpenIsReportedNotPassedOver) {
    // A directory where DORINFO11.DEF belongs: that file is there, so the
    // short name is not tried and the error says why the first one failed.
    doorSession.nodeNumber = 11;
    std::filesystem::create_directory(nodeDir / "DORINFO11.DEF");
    // This file is valid, so a reader that fell back to the short name would succeed and the
    // expected error would not come.
    writeFile("DORINFOa.DEF", dorinfo("COM3", "2400 BAUD", "A", "B", "1", "50", "60"));
    expectErrorEnd([] { setup::readDorinfo(); }, "Can't open DORINFO11.DEF");
    ASSERT_EQ(host.reports.size(), 1u);
    // Only one path appears here, unlike the report for two missing files, because the short name
    // was not tried.
    EXPECT_EQ(host.reports[0], "Can't open DORINFO11.DEF: cannot open " +
                                   (nodeDir / "DORINFO11.DEF").string() + ": not a regular file");
}

} // namespace
} // namespace kestrel
