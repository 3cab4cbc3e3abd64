/*
 * Checks how the door counts a caller's time from logon and ends the session when it runs out. A
 * test puts the virtual clock at a time of day, then sets the logon time and the limit in the
 * shared doorSession record. Some tests call the time arithmetic directly; the others wait for a
 * key, which lets virtual time run until a scripted key arrives or the time is up. The outcome
 * shows in the returned key, the exit code, the bytes sent and the screen.
 */
#include "session/time_limit.h"

#include "session_fixture.h"

namespace kestrel {
namespace {

using setup::doorSession;

class TimeLimitTest : public test::SessionTest {
protected:
    // The clock reads h:m:s now; the session began at logon.
    void clockAt(int h, int m, int s) {
        host.virtualClock.startTime.hour = static_cast<std::uint8_t>(h);
        host.virtualClock.startTime.minute = static_cast<std::uint8_t>(m);
        host.virtualClock.startTime.second = static_cast<std::uint8_t>(s);
        host.virtualClock.startTime.hundredths = 0;
        // Both this and the offset go back to 0, or the wait of an earlier case would leave the
        // clock minutes ahead of h:m:s.
        host.virtualClock.now = 0;
        host.virtualClock.timeOfDayOffsetMs = 0;
    }
    void logonAt(int h, int m, int s) {
        doorSession.logonHour = static_cast<std::uint16_t>(h);
        doorSession.logonMinute = static_cast<std::uint16_t>(m);
        doorSession.logonSecond = static_cast<std::uint16_t>(s);
    }
};

TEST_F(TimeLimitTest, ElapsedSinceLogon) {
    // A current hour below the logon hour means midnight has passed: 0:10:30 after 23:50:00 is
    // -85,170 s, and adding 86,400 gives 1,230 s, or 20:30. Inside the logon hour a negative span
    // is not wrapped: 10:17:55 after 10:20:00 is -125 s, which gives 0 hours, 0 minutes and a
    // remainder of -5 s, held as 65531.
    struct Case {
        const char* name;
        int logon[3];
        int now[3];
        std::uint16_t hours, minutes, seconds;
    } cases[] = {
        {"same moment", {10, 0, 0}, {10, 0, 0}, 0, 0, 0},
        {"one hour, two minutes, three seconds", {10, 0, 0}, {11, 2, 3}, 1, 2, 3},
        {"across midnight", {23, 50, 0}, {0, 10, 30}, 0, 20, 30},
        {"clock set back 40 s", {10, 20, 0}, {10, 19, 20}, 0, 0, static_cast<std::uint16_t>(-40)},
        {"clock set back 2 minutes 5 s",
         {10, 20, 0},
         {10, 17, 55},
         0,
         0,
         static_cast<std::uint16_t>(-5)},
        {"earlier minute in the logon hour",
         {10, 30, 0},
         {10, 29, 59},
         0,
         0,
         static_cast<std::uint16_t>(-1)},
        {"exactly 24 hours starts from 0", {10, 0, 0}, {10, 0, 0}, 0, 0, 0},
        {"just under 24 hours", {10, 0, 0}, {9, 59, 59}, 23, 59, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logonAt(c.logon[0], c.logon[1], c.logon[2]);
        // No row expects 99, so an output the function leaves unwritten fails the checks.
        std::uint16_t h = 99, m = 99, s = 99;
        session::elapsedSinceLogon(static_cast<std::uint16_t>(c.now[0]),
                                   static_cast<std::uint16_t>(c.now[1]),
                                   static_cast<std::uint16_t>(c.now[2]), h, m, s);
        EXPECT_EQ(h, c.hours);
        EXPECT_EQ(m, c.minutes);
        EXPECT_EQ(s, c.seconds);
    }
}

TEST_F(TimeLimitTest, MinutesLeft) {
    // The result is limit plus adjust less the whole minutes elapsed, so 29:59 into a limit of 30
    // still leaves 1. A clock set back counts as 0 minutes elapsed, giving 30 + 2 = 32. Nothing
    // stops the result at 0: -3 - 5 = -8.
    struct Case {
        const char* name;
        int logon[3];
        int now[3];
        std::int16_t limit, adjust;
        std::int64_t offsetMs;
        std::int16_t left;
    } cases[] = {
        {"a second before the end", {10, 0, 0}, {10, 29, 59}, 30, 0, 0, 1},
        {"at the end", {10, 0, 0}, {10, 30, 0}, 30, 0, 0, 0},
        {"two up-arrows move the end by 4", {10, 0, 0}, {10, 30, 0}, 30, 4, 0, 4},
        {"down-arrows take time", {10, 0, 0}, {10, 0, 0}, 30, -6, 0, 24},
        {"across midnight", {23, 50, 0}, {0, 10, 30}, 30, 0, 0, 10},
        {"clock set back", {10, 20, 0}, {10, 20, 0}, 30, 2, -40'000, 32},
        {"limit 0", {10, 0, 0}, {10, 0, 0}, 0, 0, 0, 0},
        {"negative limit", {10, 0, 0}, {10, 5, 0}, -3, 0, 0, -8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clockAt(c.now[0], c.now[1], c.now[2]);
        // Has to follow clockAt, which clears the offset. With -40,000 ms a clock started at
        // 10:20:00 reads 10:19:20.
        host.virtualClock.timeOfDayOffsetMs = c.offsetMs;
        logonAt(c.logon[0], c.logon[1], c.logon[2]);
        doorSession.timeLimit = c.limit;
        doorSession.timeAdjust = c.adjust;
        EXPECT_EQ(session::minutesLeft(), c.left);
    }
}

// The wait for a key with the status line on ends the run once the time is
// up; the run ends within the refresh cadence of about a second.
TEST_F(TimeLimitTest, TimeUpEndsTheWait) {
    struct Case {
        const char* name;
        int logon[3];
        std::int16_t limit;
        std::uint64_t upAtMs; // virtual time at which minutesLeft drops below 1
    } cases[] = {
        {"ten minutes", {4, 9, 5}, 10, 600'000},
        {"a session begun before midnight", {23, 59, 30}, 1, 60'000},
        {"limit 0 ends at the first wait", {4, 9, 5}, 0, 0},
        {"negative limit", {4, 9, 5}, -5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock starts at the logon time of the case.
        clockAt(c.logon[0], c.logon[1], c.logon[2]);
        logonAt(c.logon[0], c.logon[1], c.logon[2]);
        auto& l = remote();
        l.sent.clear();
        doorSession.statusLine = true;
        doorSession.timeLimit = c.limit;
        localKeys("x", c.upAtMs + 3'600'000); // long after the end
        int code = run([&] { getKey(); });
        EXPECT_EQ(code, 0);
        EXPECT_GE(host.virtualClock.now, c.upAtMs);
        EXPECT_LE(host.virtualClock.now, c.upAtMs + 2000);
        EXPECT_EQ(sent(), "(*** Time limit exceeded ***)\r\n\r\n");
        // The x was never read; left queued, it could answer the wait of the next case.
        host.scriptedTerminal.keys.clear();
    }
}

TEST_F(TimeLimitTest, KeyBeforeTheEndIsReturned) {
    clockAt(10, 0, 0);
    logonAt(10, 0, 0);
    doorSession.statusLine = true;
    doorSession.timeLimit = 1;
    localKeys("k", 50'000);
    EXPECT_EQ(getKey(), 'k');
}

TEST_F(TimeLimitTest, ArrowKeysExtendTheSession) {
    clockAt(10, 0, 0);
    logonAt(10, 0, 0);
    doorSession.statusLine = true;
    doorSession.timeLimit = 1;
    // One up-arrow adds 2, so the limit becomes 3 minutes; at 150 s two whole minutes are gone and
    // 1 is left. The arrow has to arrive before 60 s, when the wait would end.
    host.key(host::keycodes::extended(host::keycodes::scan::up), 10'000);
    localKeys("k", 150'000); // after the first minute, before the third
    EXPECT_EQ(getKey(), 'k');
    EXPECT_EQ(doorSession.timeAdjust, 2);
}

TEST_F(TimeLimitTest, StatusOffNeverEnforces) {
    clockAt(10, 0, 0);
    logonAt(10, 0, 0);
    doorSession.statusLine = false;
    // A limit of 0 would end the first wait if the status line were on.
    doorSession.timeLimit = 0;
    localKeys("k", 600'000);
    EXPECT_EQ(getKey(), 'k');
    EXPECT_EQ(screenText(24), ""); // the bottom line stays empty
}

TEST_F(TimeLimitTest, ClockSetBackKeepsTheSessionGoing) {
    clockAt(10, 20, 0);
    logonAt(10, 20, 0);
    // The clock reads 10:19:20 at the start and 10:20:10 at the key; elapsed minutes stay 0
    // throughout, so the one-minute limit holds.
    host.virtualClock.timeOfDayOffsetMs = -40'000;
    doorSession.statusLine = true;
    doorSession.timeLimit = 1;
    localKeys("k", 50'000);
    EXPECT_EQ(getKey(), 'k');
}

TEST_F(TimeLimitTest, TimeUpMessageStartsOnTheStatusLine) {
    clockAt(10, 0, 0);
    logonAt(10, 0, 0);
    doorSession.statusLine = true;
    doorSession.timeLimit = 0;
    pc::gotoXY(5, 3);
    EXPECT_EQ(run([&] { getKey(); }), 0);
    // The countdown left the cursor behind "-1:60   " on the status line; the
    // message starts there in the status colours and scrolls the whole screen.
    int row = -1;
    // Columns 77 to 79 take three characters of the message and the rest wraps, so two
    // neighbouring rows are compared, and r stops one row short of the last.
    for (int r = 0; r + 1 < 25; ++r)
        if (screenRow(r).substr(77) == "(**" && screenText(r + 1) == "* Time limit exceeded ***)")
            row = r;
    ASSERT_GE(row, 0);
    // 0x1E is 1 * 16 + 14, background 1 with foreground 14.
    EXPECT_EQ(attrAt(77, row), 0x1E);
}

} // namespace
} // namespace kestrel
