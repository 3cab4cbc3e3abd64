// The module start-up before the main sequence, the multitasker's time-slice
// release in the key wait, and the credit lines' layout.
#include "app/closing_credits.h"
#include "app/driver.h"
#include "app/environment.h"
#include "app/program.h"
#include "comm/port.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/video.h"
#include "screen/ansi.h"
#include "session/input.h"
#include "setup/door_session.h"
#include "support/fixture.h"

#include <string>
#include <vector>

namespace kestrel {
namespace {

int releases = 0;
// Stands in as the handler of interrupt 0x15 and counts only calls with AX = 0x1000, the
// time-slice release. Other calls pass uncounted.
void countRelease(pc::Registers& r) {
    if (r.ax == 0x1000) ++releases;
}

class DriverTest : public test::KestrelTest {};

// The two results are separate: OS/2 needs Share just as DesqView does, but only DesqView gets the
// time-slice hook.
TEST_F(DriverTest, StartModulesUnderEachEnvironment) {
    struct Case {
        const char* name;
        bool desqView;
        std::uint8_t dosMajor;
        bool shareRequired;
        bool releasesSlices;
    } cases[] = {
        {"plain DOS", false, 6, false, false},
        {"DesqView", true, 6, true, true},
        {"OS/2", false, 20, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The modules keep their state in globals, so each case must start by clearing what the
        // last one set.
        test::resetModules();
        host.dos.desqView = c.desqView;
        host.dos.desqViewVersion = 0x023C;
        host.dos.dosMajor = c.dosMajor;
        // Cleared first, so that 0040:0017, the BIOS keyboard flag byte, can only come from
        // startModules().
        app::program.keyboardFlags = {0, 0};
        comm::port.portOpened = true; // left over: the start-up clears it
        app::startModules();
        EXPECT_EQ(app::environment.desqViewPresent, c.desqView);
        EXPECT_EQ(app::environment.shareRequired, c.shareRequired);
        EXPECT_EQ(app::program.keyboardFlags.segment, 0x40);
        EXPECT_EQ(app::program.keyboardFlags.offset, 0x17);
        EXPECT_FALSE(comm::port.portOpened);
        // The hook doubles as the switch: it stays null where slices are not to be released.
        EXPECT_EQ(session::input.releaseTimeSlice != nullptr, c.releasesSlices);
    }
}

TEST_F(DriverTest, EveryPollOfTheKeyWaitGivesTheSliceBackUnderDesqView) {
    for (bool desqView : {false, true}) {
        SCOPED_TRACE(desqView ? "DesqView" : "plain DOS");
        pc::reset();
        test::resetModules();
        host.dos.desqView = desqView;
        app::startModules();
        // The counting handler is installed for plain DOS as well, so a count of 0 there means
        // that no release was called.
        pc::setVector(0x15, countRelease);
        setup::doorSession.localMode = true;
        setup::doorSession.statusLine = false;
        // Cleared after startModules(), so that only releases from the key wait are counted.
        releases = 0;
        // The key is due 3000 ms ahead on the virtual clock, which forces doorGetKey() to poll.
        // The check below asks for more than 100 releases and not an exact number, so the length
        // of one poll may change.
        host.keys("k", host.virtualClock.now + 3000);
        std::uint8_t key = 0;
        session::doorGetKey(key);
        EXPECT_EQ(key, 'k');
        if (desqView) {
            EXPECT_GT(releases, 100) << "three seconds of polls";
        } else {
            EXPECT_EQ(releases, 0);
        }
    }
}

TEST_F(DriverTest, CreditLinesStandCentredUnderTheThanks) {
    struct Case {
        const char* name;
        std::size_t length;
        int indent;
    } cases[] = {
        {"12 characters", 12, 32}, {"13 characters", 13, 32}, {"19 characters", 19, 29},
        {"22 characters", 22, 27}, {"25 characters", 25, 26},
    };
    // All five rows fit 38 - length / 2 in whole numbers: 12 and 13 characters both give 32, and
    // 25 gives 38 - 12 = 26.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::creditIndent(c.length), c.indent);
    }
    // Keeps the real credit lines within the lengths that the table above covers.
    for (std::string_view line : app::creditLines) {
        SCOPED_TRACE(std::string(line));
        EXPECT_GE(line.size(), 12u);
        EXPECT_LE(line.size(), 25u);
    }
}

// The text is split into five runs with a colour change before each but the first. 19 characters
// give 4, 4, 3, 4, 4 and 14 give 3, 3, 2, 3, 3: the four left over from the division go to the
// outer runs, and no character is lost.
TEST_F(DriverTest, ColourRunsCoverTheWholeText) {
    struct Case {
        const char* name;
        const char* text;
        const char* runs;
    } cases[] = {
        {"19 characters", "Tallgrass Doorworks",
         "Tall\x1b[1mgras\x1b[37ms D\x1b[35moorw\x1b[0;35morks"},
        {"14 characters", "(555) 014-2290", "(55\x1b[1m5) \x1b[37m01\x1b[35m4-2\x1b[0;35m290"},
        {"5 characters: one each", "abcde", "a\x1b[1mb\x1b[37mc\x1b[35md\x1b[0;35me"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(app::colourRuns(c.text), c.runs);
    }
}

TEST_F(DriverTest, LongLinesOfColourArtLookLocallyAsTheWholeFileDoes) {
    // A row of 80 cells, each with its own colours, then a single line of
    // about 4,000 bytes; both far longer than one 255-byte piece.
    std::string row;
    // Even cells take 11 bytes and odd ones 13, so the row is 960 bytes long. A cut after 255
    // bytes falls inside the escape sequence of cell 21, which is the case to get right.
    for (int i = 0; i < 80; ++i)
        row += "\x1b[0;" + std::string(i % 2 != 0 ? "1;" : "") + "3" + std::to_string(i % 8) +
               ";4" + std::to_string(i / 10 % 8) + "m" + static_cast<char>('A' + i % 26);
    std::string art;
    // Letters come in groups of 1 to 5 between the colour changes, so that cuts at a fixed length
    // meet both text and escape sequences.
    for (int i = 0; art.size() < 4000; ++i)
        art += "\x1b[" + std::to_string(i % 2) + ";3" + std::to_string(i % 8) + "m" +
               std::string(static_cast<std::size_t>(1 + i % 5), static_cast<char>('a' + i % 26));
    const std::string file = row + "\r\n" + art + "\r\n\x1b[0mend\r\n";
    writeFile("ART.CLR", file);

    // Copies the whole text screen, characters and attributes. It has to be a copy, because the
    // video memory is reset and drawn again before the comparison.
    auto screen = [] {
        const std::uint8_t* video = pc::textMemory();
        return std::vector<std::uint8_t>(video, video + 2 * 80 * 25);
    };
    setup::doorSession.localMode = true;
    setup::doorSession.localAnsi = true;
    ASSERT_EQ(run([] { app::showMessageFile("ART.CLR"); }), 0);
    const std::vector<std::uint8_t> shown = screen();
    for (int i = 0; i < 80; ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        EXPECT_EQ(pc::cellChar(i, 0), 'A' + i % 26);
        // The same sums as in the loop that built the row: cell 13 has foreground 5, background 1
        // and, being odd, the bright table.
        const int fg = i % 8, bg = i / 10 % 8;
        const std::uint8_t attr = static_cast<std::uint8_t>(
            screen::ansiToPcColour[static_cast<std::size_t>(bg)] << 4 |
            (i % 2 != 0 ? screen::ansiToPcBright
                        : screen::ansiToPcColour)[static_cast<std::size_t>(fg)]);
        EXPECT_EQ(pc::cellAttr(i, 0), attr);
    }

    // The same bytes rendered in one stream, one byte to a write, give the
    // same picture, the line ends as they are in the file.
    pc::reset();
    // Machine and modules are both reset, so that nothing left by the first rendering can help or
    // spoil the second.
    test::resetModules();
    for (char c : file)
        screen::ansiWrite(Text(std::string(1, c)));
    EXPECT_EQ(shown, screen());
}

} // namespace
} // namespace kestrel
