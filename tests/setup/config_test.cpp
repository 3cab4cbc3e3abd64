/*
 * Checks how the settings file and the command line become fields of the shared doorSession
 * record. A test writes KESTREL.CTL, sets the scripted command line if it needs one, calls
 * readConfiguration and compares fields. The expected values show the order inside that call:
 * defaults first, then the lines from top to bottom, then the arguments, so a later source
 * overrides an earlier one. A bad parameter ends the run part-way and leaves the fields set so
 * far. Tests with many cases mostly reset doorSession before each one, since the record outlives a
 * call.
 */
#include "setup/config.h"
#include "setup/door_session.h"
#include "setup_support.h"

#include <functional>
#include <string>
#include <vector>

namespace kestrel {
namespace {

using setup::doorSession;

class ConfigTest : public test::SetupTest {
protected:
    // Writing and reading are one step, so whatever a case needs in doorSession or
    // host.commandLine must be set before this is called.
    void readFile(const std::string& bytes) {
        writeFile("KESTREL.CTL", bytes);
        setup::readConfiguration("KESTREL.CTL");
    }
};

TEST_F(ConfigTest, WordsOfALine) {
    // Words come back in upper case, while the rest keeps its letters and inner spaces and loses
    // the blanks at both ends. Only a space parts words: a tab stays inside the first word, so
    // "MAXTIME\t60" is one word that matches no keyword. Upper-casing touches plain letters alone,
    // so the byte \x82 stays as it is. The last row gives 100 letters and gets 80 back, both as a
    // word and as the rest.
    struct Case {
        const char* name;
        std::string line;
        std::string word1, word2, rest;
    } cases[] = {
        {"two words", "maxtime 60", "MAXTIME", "60", "60"},
        {"leading spaces", "   bbsname   My  Board   ", "BBSNAME", "MY", "My  Board"},
        {"one word", "QUIET", "QUIET", "", ""},
        {"one word, trailing spaces", "QUIET   ", "QUIET", "", ""},
        {"third word", "MAXTIME 60 minutes", "MAXTIME", "60", "60 minutes"},
        {"tab inside a word", "MAXTIME\t60 x", "MAXTIME\t60", "X", "x"},
        {"only spaces", "    ", "", "", ""},
        {"accented letters keep", "sysopfirst \x82mile", "SYSOPFIRST", "\x82MILE", "\x82mile"},
        {"long word cut to 80", "K " + std::string(100, 'v'), "K", std::string(80, 'V'),
         std::string(80, 'v')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Text line(c.line);
        EXPECT_EQ(setup::lineWord(line, 1).str(), c.word1);
        EXPECT_EQ(setup::lineWord(line, 2).str(), c.word2);
        EXPECT_EQ(setup::lineRest(line).str(), c.rest);
    }
}

TEST_F(ConfigTest, CommentsAndBlankLinesLeaveTheDefaults) {
    // Values left by an earlier stage are put back to the defaults.
    doorSession.maxTime = 5;
    // Each value set here differs from the default expected below, so a field that
    // readConfiguration left alone would fail its check.
    doorSession.bbsType = 9;
    doorSession.statusLine = false;
    doorSession.useFossil = false;
    doorSession.sysopFirstName = "x";
    doorSession.comPort = 4;
    // None of these lines may set a field or end the run. The last would set maxTime to 60 if the
    // semicolon were passed over.
    readFile(test::lines({"; Kestrel configuration", "", "   ", " ; indented comment",
                          "x; second column", ";MAXTIME 60"}));
    EXPECT_EQ(doorSession.bbsType, 1);
    EXPECT_EQ(doorSession.maxTime, 999);
    EXPECT_TRUE(doorSession.statusLine);
    EXPECT_EQ(doorSession.statusForeground, 14);
    EXPECT_EQ(doorSession.statusBackground, 1);
    EXPECT_TRUE(doorSession.useFossil);
    EXPECT_TRUE(doorSession.localColour);
    EXPECT_FALSE(doorSession.quietMode);
    EXPECT_TRUE(doorSession.oneMeansColour);
    EXPECT_EQ(doorSession.sysopFirstName, "Jorin");
    EXPECT_EQ(doorSession.sysopLastName, "Pellam");
    EXPECT_EQ(doorSession.bbsName, "The Vandor BBS");
    EXPECT_EQ(doorSession.comPort, 1);
    EXPECT_EQ(doorSession.configuredPort, 1);
    EXPECT_EQ(doorSession.soundBlasterIrq, 7);
    // 544 is hexadecimal 220. SBADDR takes a hexadecimal number only with a leading $, so "SBADDR
    // 220" means decimal 220 and not this port.
    EXPECT_EQ(doorSession.soundBlasterPort, 544);
    EXPECT_EQ(doorSession.lockedBaud, 0);
    EXPECT_EQ(doorSession.dropPath, "");
    // The override is kept in setup::configuration, outside doorSession, so assigning {} to
    // doorSession does not clear it.
    EXPECT_EQ(setup::configuration.logonOverride, setup::LogonOverride::none);
}

TEST_F(ConfigTest, EveryKeywordSetsItsField) {
    // Numbers are cut to the width of their field: COMPORT 258 keeps 258 - 256 = 2, MAXTIME 70000
    // keeps 70000 - 65536 = 4464, and MAXTIME -5 wraps to 65531. A word that is not a number
    // throughout gives 0, so 19200bps is 0 and not 19200. A name keyword without a value empties
    // the name instead of keeping the default.
    struct Case {
        const char* name;
        std::string file; // lines, CR LF added
        // A function rather than a value, because the field has to be read after the file is; the
        // conversion to long lets flags, numbers and text comparisons share one table.
        std::function<long()> field;
        long expected;
    };
    auto& s = doorSession;
    std::string name70(70, 'n'), name75(75, 'n');
    const Case cases[] = {
        {"NODIRECT", "NODIRECT", [&] { return long(s.noDirectVideo); }, 1},
        {"NODIRECT ignores a value", "NODIRECT off", [&] { return long(s.noDirectVideo); }, 1},
        {"QUIET", "QUIET", [&] { return long(s.quietMode); }, 1},
        {"FORCECOM", "FORCECOM 3", [&] { return long(s.configuredPort); }, 3},
        {"COMPORT", "COMPORT 2", [&] { return long(s.configuredPort); }, 2},
        {"COMPORT 8 bits", "COMPORT 258", [&] { return long(s.configuredPort); }, 2},
        {"COMPORT leaves comPort", "COMPORT 4", [&] { return long(s.comPort); }, 1},
        {"MONO", "MONO", [&] { return long(s.localColour); }, 0},
        {"COLOR after MONO", "MONO\r\nCOLOR", [&] { return long(s.localColour); }, 1},
        {"COLOR 1 is COLOR", "MONO\r\nCOLOR 1", [&] { return long(s.localColour); }, 1},
        {"COLOR1 is not COLOR", "MONO\r\nCOLOR1", [&] { return long(s.localColour); }, 0},
        {"STATUS OFF", "STATUS OFF", [&] { return long(s.statusLine); }, 0},
        {"STATUS off", "status off", [&] { return long(s.statusLine); }, 0},
        {"STATUS ON", "STATUS OFF\r\nSTATUS ON", [&] { return long(s.statusLine); }, 1},
        {"MAXTIME", "MAXTIME 60", [&] { return long(s.maxTime); }, 60},
        {"maxtime lower case", "maxtime 60", [&] { return long(s.maxTime); }, 60},
        {"MAXTIME third word", "MAXTIME 60 minutes", [&] { return long(s.maxTime); }, 60},
        {"MAXTIME no number", "MAXTIME sixty", [&] { return long(s.maxTime); }, 0},
        {"MAXTIME 16 bits", "MAXTIME 70000", [&] { return long(s.maxTime); }, 4464},
        {"MAXTIME negative wraps", "MAXTIME -5", [&] { return long(s.maxTime); }, 65531},
        {"MAXTIME last wins", "MAXTIME 60\r\nMAXTIME 30", [&] { return long(s.maxTime); }, 30},
        {"MAXTIME tab", "MAXTIME\t60", [&] { return long(s.maxTime); }, 999},
        {"INTERNAL", "INTERNAL", [&] { return long(s.useFossil); }, 0},
        {"STATFORE 8 bits", "STATFORE 270", [&] { return long(s.statusForeground); }, 14},
        {"STATFORE", "STATFORE 12", [&] { return long(s.statusForeground); }, 12},
        {"STATBACK", "STATBACK 4", [&] { return long(s.statusBackground); }, 4},
        {"STATBACK hex", "STATBACK $f", [&] { return long(s.statusBackground); }, 15},
        {"43LINE", "43LINE", [&] { return long(s.fortyThreeLines); }, 1},
        {"SOUNDBLASTER", "SOUNDBLASTER", [&] { return long(s.soundBlaster); }, 1},
        {"SBINT", "SBINT 5", [&] { return long(s.soundBlasterIrq); }, 5},
        {"SBADDR hex", "SBADDR $2A0", [&] { return long(s.soundBlasterPort); }, 672},
        {"SBADDR hex lower", "SBADDR $2a0", [&] { return long(s.soundBlasterPort); }, 672},
        {"SBADDR decimal", "SBADDR 220", [&] { return long(s.soundBlasterPort); }, 220},
        {"LOCKBAUD", "LOCKBAUD 38400", [&] { return long(s.lockedBaud); }, 38400},
        {"LOCKBAUD 16 bits", "LOCKBAUD 65536", [&] { return long(s.lockedBaud); }, 0},
        {"LOCKBAUD with text", "LOCKBAUD 19200bps", [&] { return long(s.lockedBaud); }, 0},
        {"unknown keyword", "MAXTIMES 60", [&] { return long(s.maxTime); }, 999},
        {"two leading spaces, then ;", "  ;MAXTIME 60", [&] { return long(s.maxTime); }, 999},
        {"ctrl-z ends the file", "MAXTIME 60\x1AMAXTIME 30", [&] { return long(s.maxTime); }, 60},
        {"BBSNAME keeps inner spaces", "BBSNAME   My  Board   ",
         [&] { return long(s.bbsName == "My  Board"); }, 1},
        {"BBSNAME 70 kept", "BBSNAME " + name70, [&] { return long(s.bbsName == name70); }, 1},
        {"BBSNAME cut to 70", "BBSNAME " + name75, [&] { return long(s.bbsName == name70); }, 1},
        {"BBSNAME empty", "BBSNAME", [&] { return long(s.bbsName.size()); }, 0},
        {"SYSOPFIRST", "SysopFirst  Mary Ann ",
         [&] { return long(s.sysopFirstName == "Mary Ann"); }, 1},
        {"SYSOPFIRST cut to 30", "SYSOPFIRST " + std::string(40, 'f'),
         [&] { return long(s.sysopFirstName == std::string(30, 'f')); }, 1},
        {"SYSOPLAST", "SYSOPLAST van Dyke", [&] { return long(s.sysopLastName == "van Dyke"); }, 1},
        {"SYSOPLAST empty", "SYSOPLAST   ", [&] { return long(s.sysopLastName.size()); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigns in place, so the reference s held by the field functions stays valid. The reset
        // also keeps one row's result from passing for the next row's.
        doorSession = {};
        readFile(c.file + "\r\n");
        EXPECT_EQ(c.field(), c.expected);
    }
}

TEST_F(ConfigTest, BoardWords) {
    // QUICK and RBBS share code 7, and no word gives code 6. The word is matched whatever its
    // case, and text after it is ignored, as in "Wildcat x".
    struct Case {
        const char* word;
        int code;
    } cases[] = {
        {"LOCAL", 1},  {"SYSOP", 2},    {"TAG", 3},       {"PCB12", 4},   {"WWIV", 5},
        {"QUICK", 7},  {"RBBS", 7},     {"PHOENIX", 8},   {"WILDCAT", 9}, {"PCB14", 10},
        {"pcb14", 10}, {"DOORSYS", 11}, {"SPITFIRE", 12}, {"2AM", 13},    {"Wildcat x", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        readFile(std::string("BBSTYPE ") + c.word + "\r\n");
        EXPECT_EQ(doorSession.bbsType, c.code);
    }
}

TEST_F(ConfigTest, LineEnds) {
    // CR, LF and CR LF each end a line, and a file may mix them or stop without one. "\n\r" at
    // worst yields an extra blank line, which is skipped. The three values all differ from the
    // defaults 999, 14 and false, so a line joined to its neighbour or lost shows up.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"CR LF", "MAXTIME 60\r\nSTATFORE 3\r\nQUIET\r\n"},
        {"LF", "MAXTIME 60\nSTATFORE 3\nQUIET\n"},
        {"mixed", "MAXTIME 60\nSTATFORE 3\r\nQUIET"},
        {"CR", "MAXTIME 60\rSTATFORE 3\rQUIET\r"},
        {"blank lines between", "\n\nMAXTIME 60\r\n\r\nSTATFORE 3\n\rQUIET\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        readFile(c.bytes);
        EXPECT_EQ(doorSession.maxTime, 60);
        EXPECT_EQ(doorSession.statusForeground, 3);
        EXPECT_TRUE(doorSession.quietMode);
    }
}

TEST_F(ConfigTest, MissingFileEndsTheRun) {
    expectErrorEnd([] { setup::readConfiguration("KESTREL.CTL"); },
                   "Configuration file, KESTREL.CTL, is missing!");
}

TEST_F(ConfigTest, DirectoryInPlaceOfTheFileEndsTheRun) {
    // The name exists but cannot be read as a file, and the user must get the same message as for
    // a missing one.
    std::filesystem::create_directory(nodeDir / "KESTREL.CTL");
    expectErrorEnd([] { setup::readConfiguration("KESTREL.CTL"); },
                   "Configuration file, KESTREL.CTL, is missing!");
}

TEST_F(ConfigTest, FileFoundIgnoringCase) {
    // The name on disk differs in case from the one asked for, which matters on a file system that
    // tells the two apart.
    writeFile("kestrel.ctl", "MAXTIME 45\n");
    setup::readConfiguration("KESTREL.CTL");
    EXPECT_EQ(doorSession.maxTime, 45);
}

TEST_F(ConfigTest, InvalidParameters) {
    // Unlike an unknown keyword, which is passed over, a known keyword with a missing or unknown
    // word here ends the run.
    struct Case {
        const char* name;
        const char* line;
    } cases[] = {
        {"BBSTYPE without a value", "BBSTYPE"},
        {"BBSTYPE unknown", "BBSTYPE OPUS"},
        {"BBSTYPE code 6 has no word", "BBSTYPE 6"},
        {"STATUS without a value", "STATUS"},
        {"STATUS unknown", "STATUS YES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        host.scriptedTerminal.bells = 0;
        // An argument that took effect would make nodeNumber 5, so the 1 checked below proves that
        // the arguments were not reached.
        host.commandLine = {"/N5"};
        writeFile("KESTREL.CTL", test::lines({"MAXTIME 60", c.line, "STATFORE 3"}));
        expectErrorEnd([] { setup::readConfiguration("KESTREL.CTL"); }, "Invalid parameter");
        // Lines before the bad one took effect; nothing after it was read,
        // the command line included.
        EXPECT_EQ(doorSession.maxTime, 60);
        EXPECT_EQ(doorSession.statusForeground, 14);
        EXPECT_EQ(doorSession.nodeNumber, 1);
    }
}

TEST_F(ConfigTest, CommandLine) {
    // Only the letter after the slash selects the option, so /LOCAL acts as /L. /L, /S and /M give
    // codes 1, 2 and 0 over any BBSTYPE, and the last one wins. A path is upper-cased and gets a
    // closing backslash unless it has one, so /P alone gives just the backslash. The node is cut
    // to 8 bits, 259 - 256 = 3, and becomes 0 without a number. Blanks and tabs inside an argument
    // split it: "/N3 /S" sets both node and logon.
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> args;
        int bbsType;
        int node;
        std::string dropPath;
        int lockedBaud;
    } cases[] = {
        {"no arguments", "", {}, 1, 1, "", 0},
        {"local, node, path in lower case", "", {"/l", "/n3", "/pc:\\bbs"}, 1, 3, "C:\\BBS\\", 0},
        {"path already ending in a backslash", "", {"/PC:\\BBS\\"}, 1, 1, "C:\\BBS\\", 0},
        {"path alone", "", {"/P"}, 1, 1, "\\", 0},
        {"Linux path", "", {"/p/home/bbs/node1"}, 1, 1, "/HOME/BBS/NODE1\\", 0},
        {"last logon wins", "", {"/S", "/L"}, 1, 1, "", 0},
        {"sysop", "BBSTYPE DOORSYS", {"/s"}, 2, 1, "", 0},
        {"maintenance over BBSTYPE", "BBSTYPE PCB14", {"/M"}, 0, 1, "", 0},
        {"no override keeps BBSTYPE", "BBSTYPE PCB14", {"/N2"}, 10, 2, "", 0},
        {"spelled out", "BBSTYPE WWIV", {"/LOCAL"}, 1, 1, "", 0},
        {"node alone", "", {"/N"}, 1, 0, "", 0},
        {"node 8 bits", "", {"/N259"}, 1, 3, "", 0},
        {"node no number", "", {"/Nthree"}, 1, 0, "", 0},
        {"baud over LOCKBAUD", "LOCKBAUD 2400", {"/B19200"}, 1, 1, "", 19200},
        {"LOCKBAUD without /B", "LOCKBAUD 2400", {"/N1"}, 1, 1, "", 2400},
        {"ignored arguments", "", {"node", "/X5", "/", "3"}, 1, 1, "", 0},
        {"blanks inside an argument", "", {"/N3 /S", "/B2400\t/PX"}, 2, 3, "X\\", 2400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        doorSession = {};
        doorSession.dropPath = "OLD\\"; // the command line starts the path afresh
        host.commandLine = c.args;
        // The row without an override follows the one with /M and still expects code 10, so each
        // call has to drop the override of the call before.
        readFile(c.file + "\r\n");
        EXPECT_EQ(doorSession.bbsType, c.bbsType);
        EXPECT_EQ(doorSession.nodeNumber, c.node);
        EXPECT_EQ(doorSession.dropPath.str(), c.dropPath);
        EXPECT_EQ(doorSession.lockedBaud, c.lockedBaud);
    }
}

TEST_F(ConfigTest, LongPathKeepsItsBackslash) {
    host.commandLine = {"/P" + std::string(300, 'd')};
    readFile("\r\n");
    // 253 letters and the backslash make 254: the path is cut to leave room for its closing
    // backslash. The size is asserted first so that index 253 below exists.
    ASSERT_EQ(doorSession.dropPath.size(), 254u);
    EXPECT_EQ(doorSession.dropPath[253], '\\');
}

} // namespace
} // namespace kestrel
