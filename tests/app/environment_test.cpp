/*
 * Runs the start-up checks for DesqView, OS/2 and Share on scripted machines. Each test sets
 * host.dos, calls the detections and then looks at app::environment, the screen, the bell count
 * and the virtual clock. The order in startUp() matters: the detections come first, the Share
 * requirement is decided from them, and that decision selects between requireShare() and
 * preferShare(). The machine and the modules are shared state, so a test that goes through several
 * machines calls fresh() between them.
 */
#include "app/environment.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "support/fixture.h"

#include <string>
#include <vector>

namespace kestrel {
namespace {

class EnvironmentTest : public test::KestrelTest {
protected:
    // The start-up as the program runs it: detections, their report, and the
    // Share policy that the requirement selects. Gives the exit code.
    int startUp() {
        // run() turns the end of the program into a return value, so a missing Share that is
        // required can be checked as exit code 1.
        return run([] {
            app::detectDesqView();
            app::detectOs2();
            app::decideShareRequirement();
            app::reportDesqView();
            app::reportOs2();
            if (app::environment.shareRequired)
                app::requireShare();
            else
                app::preferShare();
        });
    }

    // A new machine for the next case of a table.
    void fresh() {
        // Puts the scripted machine back to its defaults, with Share installed. The virtual clock
        // is not set back, which is why pauses are measured as differences.
        host.dos = {};
        host.scriptedTerminal.bells = 0;
        pc::reset();
        test::resetModules();
    }

    std::vector<std::string> consoleLines() const {
        std::vector<std::string> lines;
        int last = 0;
        // The first pass finds the end of the last line with text, the second collects up to
        // there. Blank lines at the bottom are dropped, but one in the middle is kept and would
        // fail the comparison. An empty screen gives an empty list.
        for (int r = 0; r < 25; ++r)
            if (!screenText(r).empty()) last = r + 1;
        for (int r = 0; r < last; ++r)
            lines.push_back(screenText(r));
        return lines;
    }
};

// The square of the PC character set, 0xFE. The space also ends the hex escape, which would
// otherwise take in a following letter from A to F.
const std::string square = "\xFE ";

TEST_F(EnvironmentTest, DetectionsOnScriptedMachines) {
    struct Case {
        const char* name;
        bool desqView;
        // Major version in the high byte, minor in the low one: 0x023C is 2 and 60, shown as 2.60,
        // and 0x0A05 is 10 and 5, shown as 10.05.
        std::uint16_t desqViewVersion;
        // OS/2 shows itself through the DOS version with a major number ten times its own: 20 and
        // 30 are reported as 2.30, 10 and 30 as 1.30.
        std::uint8_t dosMajor, dosMinor;
        bool share;
        // 1 only where Share is required and missing. Plain DOS without Share goes on and gives 0.
        int exitCode;
        std::vector<std::string> lines;
        bool desqViewPresent, os2Present;
        // Share adds the bit 0x40 to the mode: 0x42 with it, 0x02 without.
        std::uint8_t sharingMode;
        int bells;
        // Only the case that goes on without Share pauses, for 2000 ms. The cases that end the
        // program ring the bell twice as well, but do not wait.
        std::uint64_t pausedMs;
    } cases[] = {
        {"DesqView 2.60 with Share",
         true,
         0x023C,
         6,
         22,
         true,
         0,
         {square + "DesqView 2.60 Detected", square + "Share Detected!"},
         true,
         false,
         0x42,
         0,
         0},
        {"DesqView 2.60 without Share",
         true,
         0x023C,
         6,
         22,
         false,
         1,
         {square + "DesqView 2.60 Detected", square + "Share Not Detected!",
          square + "Share MUST be loaded for this program to operate"},
         true,
         false,
         0x02,
         2,
         0},
        {"OS/2 2.30 with Share",
         false,
         0,
         20,
         30,
         true,
         0,
         {square + "OS/2 2.30 Detected", square + "Share Detected!"},
         false,
         true,
         0x42,
         0,
         0},
        {"OS/2 2.30 without Share",
         false,
         0,
         20,
         30,
         false,
         1,
         {square + "OS/2 2.30 Detected", square + "Share Not Detected!",
          square + "Share MUST be loaded for this program to operate"},
         false,
         true,
         0x02,
         2,
         0},
        {"OS/2 1.30 session",
         false,
         0,
         10,
         30,
         true,
         0,
         {square + "OS/2 1.30 Detected", square + "Share Detected!"},
         false,
         true,
         0x42,
         0,
         0},
        {"DOS 6.22 with Share",
         false,
         0,
         6,
         22,
         true,
         0,
         {square + "Share Detected!"},
         false,
         false,
         0x42,
         0,
         0},
        {"DOS 6.22 without Share",
         false,
         0,
         6,
         22,
         false,
         0,
         {square + "Share Not Detected!", square + "Continuing without Share Support"},
         false,
         false,
         0x02,
         2,
         2000},
        {"DesqView 10.05 pads nothing",
         true,
         0x0A05,
         6,
         22,
         true,
         0,
         {square + "DesqView 10.05 Detected", square + "Share Detected!"},
         true,
         false,
         0x42,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        host.dos.desqView = c.desqView;
        host.dos.desqViewVersion = c.desqViewVersion;
        host.dos.dosMajor = c.dosMajor;
        host.dos.dosMinor = c.dosMinor;
        host.dos.shareInstalled = c.share;
        // The clock runs on from case to case, so the pause is the difference from this point.
        std::uint64_t before = host.virtualClock.now;
        EXPECT_EQ(startUp(), c.exitCode);
        EXPECT_EQ(consoleLines(), c.lines);
        EXPECT_EQ(app::environment.desqViewPresent, c.desqViewPresent);
        // Without DesqView the stored version must be 0, whatever the machine's version field
        // holds.
        EXPECT_EQ(app::environment.desqViewVersion, c.desqView ? c.desqViewVersion : 0);
        EXPECT_EQ(app::environment.os2Present, c.os2Present);
        EXPECT_EQ(app::environment.shareRequired, c.desqViewPresent || c.os2Present);
        EXPECT_EQ(app::environment.fileSharingMode, c.sharingMode);
        EXPECT_EQ(host.scriptedTerminal.bells, c.bells);
        EXPECT_EQ(host.virtualClock.now - before, c.pausedMs);
    }
}

// Column 0 holds the square and column 2 the first letter of the text, which keeps the normal
// attribute 0x07 in both outcomes.
TEST_F(EnvironmentTest, SquaresAreCyanForProgressAndRedForFailure) {
    // The machine is plain DOS here, so the missing Share is no reason to stop: both lines get the
    // red square, but the exit code is 0.
    host.dos.shareInstalled = false;
    EXPECT_EQ(startUp(), 0);
    EXPECT_EQ(attrAt(0, 0), 0x0C);
    EXPECT_EQ(attrAt(2, 0), 0x07);
    EXPECT_EQ(attrAt(0, 1), 0x0C);
    // Also brings Share back, so the second start-up takes the successful path.
    fresh();
    EXPECT_EQ(startUp(), 0);
    EXPECT_EQ(screenText(0), square + "Share Detected!");
    EXPECT_EQ(attrAt(0, 0), 0x0B);
    EXPECT_EQ(attrAt(2, 0), 0x07);
}

// The low byte is the minor version and the high byte the major divided by ten in whole numbers.
// 20 and 30 give 0x02 and 0x1E, so 0x021E; for DOS 6.22 the high byte is 6 / 10 = 0 and the code
// is 0x0016.
TEST_F(EnvironmentTest, DosVersionCodeCarriesOs2MajorInHighByte) {
    struct Case {
        const char* name;
        std::uint8_t major, minor;
        std::uint16_t code;
    } cases[] = {
        {"DOS 6.22", 6, 22, 0x0016},
        {"DOS 3.30", 3, 30, 0x001E},
        {"OS/2 1.x", 10, 0, 0x0100},
        {"OS/2 2.30", 20, 30, 0x021E},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.dos.dosMajor = c.major;
        host.dos.dosMinor = c.minor;
        EXPECT_EQ(app::dosVersionCode(), c.code);
    }
}

int timeSliceCalls = 0;
// Handler for interrupt 0x15 that counts the calls with AX = 0x1000 and leaves the registers
// alone.
void countTimeSlice(pc::Registers& r) {
    if (r.ax == 0x1000) ++timeSliceCalls;
}

TEST_F(EnvironmentTest, TimeSliceIsReleasedOnlyUnderDesqView) {
    // In place for both halves of the test, so the 0 in the first half means that no release was
    // called.
    pc::setVector(0x15, countTimeSlice);
    timeSliceCalls = 0;
    app::detectDesqView();
    for (int i = 0; i < 5; ++i)
        app::releaseTimeSlice();
    EXPECT_EQ(timeSliceCalls, 0);

    host.dos.desqView = true;
    host.dos.desqViewVersion = 0x023C;
    // Detection has to run again after the machine has changed, since the first call found no
    // DesqView.
    EXPECT_TRUE(app::detectDesqView());
    for (int i = 0; i < 5; ++i)
        app::releaseTimeSlice();
    // One interrupt for each of the five calls, with none skipped or joined together.
    EXPECT_EQ(timeSliceCalls, 5);
}

} // namespace
} // namespace kestrel
