/*
 * Draws the status line on row 25 and reads it back from the screen. Each test starts at 10:00:00
 * with an equal logon time, so the virtual clock's milliseconds are the time used. The fixed part,
 * names and door title, is drawn while statusRedraw is set, and the countdown on each refresh.
 * Most tests call refreshStatus directly; others reach it through the key wait, which refreshes as
 * it polls.
 */
#include "session/status.h"

#include "pc/cpu.h"
#include "screen/video_helpers.h"
#include "session/output.h"
#include "session/time_limit.h"
#include "session_fixture.h"

namespace kestrel {
namespace {

using setup::doorSession;

class StatusTest : public test::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        host.virtualClock.startTime = {1996, 3, 7, 4, 10, 0, 0, 0};
        doorSession.logonHour = 10;
        doorSession.logonMinute = 0;
        doorSession.logonSecond = 0;
        doorSession.statusLine = true;
        doorSession.timeLimit = 10;
        doorSession.userFirstName = "JOHN";
        doorSession.userLastName = "SMITH";
    }
    // The countdown starts at column 69, counted from 0. The blanks after it are included, so
    // leftovers of a longer value show up.
    std::string timeText() const { return screenRow(24).substr(69, 8); }
};

TEST_F(StatusTest, FixedPartAndCountdownAtLogon) {
    session::refreshStatus();
    std::string row = screenRow(24);
    EXPECT_EQ(row.substr(0, 10), "JOHN SMITH");
    // "Your Door Name - Node 1" is 23 characters: it starts at column 40 - 11.
    EXPECT_EQ(row.substr(28, 23), "Your Door Name - Node 1");
    EXPECT_EQ(timeText(), "9:60    ");
    for (int col : {0, 28, 69, 79})
        EXPECT_EQ(attrAt(col, 24), 0x1E) << col;
    EXPECT_FALSE(doorSession.statusRedraw);
}

TEST_F(StatusTest, CountdownRunsDownAndWipesLongerValues) {
    struct Case {
        std::uint64_t atMs;
        // Seconds run from 60 down to 1 without a leading zero. After 55 s of a 10-minute limit,
        // one minute is in progress, which leaves 9, and 60 - 55 gives "9:5". At 60 s it is
        // "8:60".
        const char* shown;
    } cases[] = {
        {0, "9:60   "},      {1'000, "9:59   "},   {55'000, "9:5    "},  {59'000, "9:1    "},
        {60'000, "8:60   "}, {540'000, "0:60   "}, {599'000, "0:1    "},
    };
    doorSession.timeLimit = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        host.virtualClock.now = c.atMs;
        session::refreshStatus();
        EXPECT_EQ(screenRow(24).substr(69, 7), c.shown);
    }
    // 10 + 2000 minutes gives the seven characters "2009:60". Going back to "9:60" must then wipe
    // three more cells than the shorter text fills.
    doorSession.timeAdjust = 2000;
    host.virtualClock.now = 0;
    session::refreshStatus();
    EXPECT_EQ(screenRow(24).substr(69, 10), "2009:60   ");
    doorSession.timeAdjust = 0;
    session::refreshStatus();
    EXPECT_EQ(screenRow(24).substr(69, 10), "9:60      ");
}

TEST_F(StatusTest, LongNamesMeetTheCentredText) {
    doorSession.userFirstName = Text(std::string(30, 'F'));
    doorSession.userLastName = Text(std::string(30, 'L'));
    doorSession.doorName = "Kestrel Chat Check";
    doorSession.nodeNumber = 12;
    session::refreshStatus();
    std::string row = screenRow(24);
    Text centred = "Kestrel Chat Check - Node 12"; // 28 characters from column 40 - 14
    // The names take 30 + 1 + 30 = 61 cells, 0 to 60. The centred text covers 25 to 52, so eight
    // L's remain from 53 to 60, followed by blanks up to the countdown at 69.
    EXPECT_EQ(row.substr(0, 25), std::string(25, 'F'));
    EXPECT_EQ(row.substr(25, 28), centred.view());
    // The names go on beneath where the centred text ends: nothing moved.
    EXPECT_EQ(row.substr(53, 8), std::string(8, 'L'));
    EXPECT_EQ(row.substr(61, 8), std::string(8, ' '));
}

TEST_F(StatusTest, FixedPartDrawnOnceUntilAskedAgain) {
    session::refreshStatus();
    // The new name must not show until statusRedraw is set, as the first refresh cleared it.
    doorSession.userFirstName = "MARY";
    session::refreshStatus();
    EXPECT_EQ(screenRow(24).substr(0, 4), "JOHN");
    doorSession.statusRedraw = true;
    session::refreshStatus();
    EXPECT_EQ(screenRow(24).substr(0, 4), "MARY");
}

// The status line lies outside the door's 24-row window, so drawing it has to change window,
// cursor and colours, and each must be put back for the door's own output.
TEST_F(StatusTest, ColoursWindowAndCursorComeBack) {
    session::setLocalForeground(12);
    session::setLocalBackground(2);
    pc::gotoXY(7, 4);
    session::refreshStatus();
    EXPECT_EQ(doorSession.localForeground, 12);
    EXPECT_EQ(doorSession.localBackground, 2);
    EXPECT_EQ(pc::textAttr(), 0x2C);
    EXPECT_EQ(pc::whereX(), 7);
    EXPECT_EQ(pc::whereY(), 4);
    EXPECT_EQ(pc::windowBottom(), 23);
    EXPECT_EQ(pc::windowTop(), 0);
    // The cursor is shown again: the underline of the 16-line font.
    pc::Registers r;
    // BIOS function 3 returns the cursor shape in CX. Bit 0x2000 hides the cursor, and a start
    // line beyond the end line would do so too.
    r.setAh(0x03);
    pc::intr(0x10, r);
    EXPECT_EQ(r.cx & 0x2000, 0);
    EXPECT_LE(r.ch(), r.cl());
}

TEST_F(StatusTest, RefreshedOnTheFirstAndEvery1000thPoll) {
    // The wait refreshes at once, also when a key is already there.
    localKeys("k", 0);
    std::uint8_t k = 0;
    session::pollForKey(k);
    EXPECT_EQ(k, 'k');
    EXPECT_EQ(timeText(), "9:60    ");
    // A long wait keeps the countdown moving about once a second.
    localKeys("q", 5'500);
    session::pollForKey(k);
    EXPECT_EQ(k, 'q');
    std::string shown = timeText();
    // Refreshes come by poll count and not by the clock, so the last one before 5.5 s may lie a
    // little earlier. The exact value is 60 - 5 = 55, and a second either way is accepted.
    EXPECT_TRUE(shown == "9:55    " || shown == "9:56    " || shown == "9:54    ") << shown;
}

TEST_F(StatusTest, StatusOffLeavesTheBottomLineEmpty) {
    doorSession.statusLine = false;
    // Three seconds of waiting give the poll loop many chances to draw the line.
    localKeys("k", 3'000);
    EXPECT_EQ(getKey(), 'k');
    EXPECT_EQ(screenText(24), "");
}

TEST_F(StatusTest, MonoKeepsTheScreenAttribute) {
    doorSession.localColour = false;
    session::refreshStatus();
    // Without local colour the line takes the attribute already in use, 0x07, in place of 0x1E.
    EXPECT_EQ(attrAt(0, 24), 0x07);
    EXPECT_EQ(screenRow(24).substr(0, 10), "JOHN SMITH");
}

} // namespace
} // namespace kestrel
