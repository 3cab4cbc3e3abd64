// Every way the door's run can end before its normal end: the exit code, what
// the sysop's screen shows, what the caller got and what the log holds.
#include "door_scenario.h"

#include <filesystem>
#include <functional>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

const std::string started = "Kestrel - Version 1.00 - Started!";
const std::string halted = "Kestrel - Version 1.00 - Halted!";
const std::string header = "\xFE\xFE\xFE Kestrel - Version 1.00 - Log File";

class EarlyEndTest : public test::DoorScenario {};

TEST_F(EarlyEndTest, EachRequiredFileMissing) {
    struct Case {
        const char* name;
        std::vector<const char*> remove; // files taken away
        const char* reported;
    } cases[] = {
        {"AVAIL.CLR", {"AVAIL.CLR"}, "AVAIL.CLR"},
        {"AVAIL.MSG", {"AVAIL.MSG"}, "AVAIL.MSG"},
        {"NOTAVAIL.CLR", {"NOTAVAIL.CLR"}, "NOTAVAIL.CLR"},
        {"NOTAVAIL.MSG", {"NOTAVAIL.MSG"}, "NOTAVAIL.MSG"},
        {"KESTREL.CTL", {"KESTREL.CTL"}, "KESTREL.CTL"},
        {"both AVAIL files: the first in order", {"AVAIL.MSG", "AVAIL.CLR"}, "AVAIL.CLR"},
        {"every file: the first in order",
         {"KESTREL.CTL", "NOTAVAIL.MSG", "AVAIL.MSG"},
         "AVAIL.MSG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        for (const char* f : c.remove)
            fs::remove(nodeDir / f);
        // An ANSI caller while the sysop is available: AVAIL.MSG would not be
        // shown, and is required all the same.
        host.scriptedIndicators.scroll = true;
        EXPECT_EQ(runDoor(), 1);
        std::string reason = std::string(c.reported) + " Not Found!";
        int row = rowWith(reason);
        ASSERT_GE(row, 0);
        EXPECT_EQ(screenText(row), "\xFE " + reason);
        EXPECT_EQ(attrAt(0, row) & 0x0F, 12); // the red square
        EXPECT_EQ(attrAt(2, row) & 0x0F, 7);
        EXPECT_EQ(screenText(row + 1), "");
        EXPECT_EQ(screenText(row + 2),
                  "This program MUST have access to " + std::string(c.reported) + " to operate");
        EXPECT_EQ(screenText(row + 3), "");
        EXPECT_EQ(screenText(row - 1), "\xFE Initializing Operation Paramaters");
        EXPECT_EQ(host.scriptedTerminal.bells, 2);
        EXPECT_EQ(callerBytes(), "") << "the kit was not started";
        EXPECT_EQ(logTexts(),
                  (std::vector<std::string>{" ", header, " ", started, reason, halted}));
    }
}

TEST_F(EarlyEndTest, ReadOnlyMessageFileCountsAsMissing) {
    fs::permissions(nodeDir / "NOTAVAIL.CLR", fs::perms::owner_read | fs::perms::group_read);
    EXPECT_EQ(runDoor(), 1);
    EXPECT_GE(rowWith("NOTAVAIL.CLR Not Found!"), 0);
    EXPECT_EQ(logTexts().back(), halted);
}

TEST_F(EarlyEndTest, ReadOnlyLogEndsWithAccessDenied) {
    writeFile("KESTREL.LOG", " \r\nold run\r\n");
    fs::permissions(nodeDir / "KESTREL.LOG", fs::perms::owner_read | fs::perms::group_read);
    // Taken as absent, so the door tries to create it anew, which DOS
    // refuses: error 5, access denied.
    EXPECT_EQ(runDoor(), 5);
    EXPECT_GE(rowWith("Creating Log File"), 0);
    EXPECT_EQ(rowWith("Opening Log File"), -1);
    EXPECT_EQ(readFile("KESTREL.LOG"), " \r\nold run\r\n");
    EXPECT_EQ(callerBytes(), "");
}

TEST_F(EarlyEndTest, ShareUnderAMultitasker) {
    struct Case {
        const char* name;
        bool desqView;
        std::uint8_t dosMajor, dosMinor;
        bool share;
        bool stops;           // ends at the Share check
        const char* detected; // the environment's progress line
        const char* shareLine;
    } cases[] = {
        {"DesqView without Share", true, 6, 22, false, true, "\xFE DesqView 2.60 Detected",
         "\xFE Share MUST be loaded for this program to operate"},
        {"OS/2 without Share", false, 20, 30, false, true, "\xFE OS/2 2.30 Detected",
         "\xFE Share MUST be loaded for this program to operate"},
        {"DesqView with Share", true, 6, 22, true, false, "\xFE DesqView 2.60 Detected",
         "\xFE Share Detected!"},
        {"plain DOS without Share goes on", false, 6, 22, false, false, nullptr,
         "\xFE Continuing without Share Support"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        host.dos.desqView = c.desqView;
        host.dos.desqViewVersion = 0x023C; // 2.60
        host.dos.dosMajor = c.dosMajor;
        host.dos.dosMinor = c.dosMinor;
        host.dos.shareInstalled = c.share;
        // A run that gets past Share stops at the missing configuration file,
        // so that its start-up lines stay on the screen.
        fs::remove(nodeDir / "KESTREL.CTL");
        EXPECT_EQ(runDoor(), 1);
        int initializing = rowWith("Initializing...");
        ASSERT_GE(initializing, 0);
        int row = initializing + 2;
        if (c.detected != nullptr) {
            EXPECT_EQ(screenText(row++), c.detected);
        }
        if (!c.share) {
            EXPECT_EQ(screenText(row++), "\xFE Share Not Detected!");
        }
        EXPECT_EQ(screenText(row), c.shareLine);
        EXPECT_EQ(attrAt(0, row) & 0x0F, c.share ? 11 : 12);
        EXPECT_EQ(callerBytes(), "");
        if (c.stops) {
            EXPECT_FALSE(fs::exists(nodeDir / "KESTREL.LOG"));
            EXPECT_EQ(rowWith("Log File"), -1);
        } else {
            EXPECT_EQ(logTexts().back(), halted);
            EXPECT_GE(rowWith("KESTREL.CTL Not Found!"), 0);
        }
    }
}

TEST_F(EarlyEndTest, EndsInsideTheKit) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> args;
        const char* screen;                  // a text on the sysop's screen at the end
        std::vector<std::string> afterStart; // log lines after the start line
        const char* callerEnd;               // how the caller's bytes end; nullptr: nothing sent
    } cases[] = {
        {"? asks for help", [] {}, {"?"}, "Sysop using system, please stand-by....", {}, nullptr},
        {"/? asks for help", [] {}, {"/?"}, "Sysop using system, please stand-by....", {}, nullptr},
        {"configuration error",
         [this] { writeFile("KESTREL.CTL", "BBSTYPE NONESUCH\r\n"); },
         {},
         "ERROR: Invalid parameter",
         {},
         nullptr},
        {"drop file missing",
         [this] { fs::remove(nodeDir / "DORINFO1.DEF"); },
         {},
         "ERROR: ",
         {},
         nullptr},
        {"carrier lost during the wait",
         [this] { host.wireLine(1).hangUpAtMs = host.virtualClock.now + 15000; },
         {},
         "Carrier Dropped, returning to BBS.",
         {"Node Number: 1", "User Name: EDDA MARSH"},
         "Press any key to return to the BBS..."},
        {"time limit",
         [this] { dorinfo("2", "1"); },
         {},
         "Time limit exceeded",
         {"Node Number: 1", "User Name: EDDA MARSH"},
         "(*** Time limit exceeded ***)\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.arrange();
        host.commandLine = c.args;
        // Nobody presses a key for two hours (the help screen waits for one).
        host.keys(" ", host.virtualClock.now + 2 * 3600 * 1000);
        EXPECT_EQ(runDoor("", 0), 0);
        EXPECT_GE(rowWith(c.screen), 0);
        std::vector<std::string> log = {" ", header, " ", started};
        log.insert(log.end(), c.afterStart.begin(), c.afterStart.end());
        EXPECT_EQ(logTexts(), log);
        if (c.callerEnd == nullptr) {
            EXPECT_EQ(callerBytes().find("Checking Chat Status"), std::string::npos);
        } else {
            EXPECT_TRUE(callerBytes().ends_with(c.callerEnd)) << callerBytes();
        }
    }
}

} // namespace
} // namespace kestrel
