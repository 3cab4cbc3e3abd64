#include "session/time_limit.h"

#include "pc/dos.h"
#include "pc/process.h"
#include "screen/video_helpers.h"
#include "session/output.h"
#include "session/status.h"
#include "setup/door_session.h"

namespace kestrel::session {

using setup::doorSession;

void elapsedSinceLogon(std::uint16_t h, std::uint16_t m, std::uint16_t s, std::uint16_t& hours,
                       std::uint16_t& minutes, std::uint16_t& seconds) {
    std::int32_t hour = h;
    if (hour < doorSession.logonHour) hour += 24; // past midnight since logon
    // Logon 23:50:00 and now 00:10:30 become 87030 - 85800 = 1230 seconds, split below into 0
    // hours, 20 minutes and 30 seconds.
    std::int32_t d =
        (hour * 3600 + m * 60 + s) -
        (doorSession.logonHour * 3600 + doorSession.logonMinute * 60 + doorSession.logonSecond);
    // Division truncates toward zero, so a clock set back gives 0 hours,
    // 0 minutes and a negative remainder of seconds.
    hours = static_cast<std::uint16_t>(d >= 3600 ? d / 3600 : 0);
    d -= (d / 3600) * 3600;
    minutes = static_cast<std::uint16_t>(d >= 60 ? d / 60 : 0);
    d -= (d / 60) * 60;
    seconds = static_cast<std::uint16_t>(d); // low 16 bits, on purpose
}

std::int16_t minutesLeft() {
    host::LocalTime now = pc::dosNow();
    std::uint16_t hours = 0, minutes = 0, seconds = 0;
    elapsedSinceLogon(now.hour, now.minute, now.second, hours, minutes, seconds);
    // Limit 60, no adjustment: 0:59:59 used still leaves 1, 1:00:00 leaves 0.
    std::int32_t left = doorSession.timeLimit - (hours * 60 + minutes) + doorSession.timeAdjust;
    return static_cast<std::int16_t>(left); // a 16-bit result; wraps on purpose
}

std::uint32_t msUntilRefreshDue(bool screenShown) {
    constexpr std::int64_t longestMs = 60'000;
    host::LocalTime now = pc::dosNow();
    // The part of the current second already gone; the next second of the
    // clock begins at most this much less than 1000 ms from now.
    std::int64_t intoSecondMs = now.hundredths * 10;
    std::int64_t due = longestMs;
    if (screenShown) due = 1000 - intoSecondMs;
    std::uint16_t hours = 0, minutes = 0, seconds = 0;
    elapsedSinceLogon(now.hour, now.minute, now.second, hours, minutes, seconds);
    auto elapsed = static_cast<std::int16_t>(seconds); // negative: the clock was set back
    if (elapsed >= 0) {
        // minutesLeft falls below 1 once the elapsed whole minutes reach the
        // limit (with the sysop's adjustment).
        std::int64_t limitSeconds =
            (static_cast<std::int64_t>(doorSession.timeLimit) + doorSession.timeAdjust) * 60;
        std::int64_t elapsedSeconds = (hours * 60 + minutes) * 60 + elapsed;
        std::int64_t left = (limitSeconds - elapsedSeconds) * 1000 - intoSecondMs;
        if (left < due) due = left;
    }
    return static_cast<std::uint32_t>(due < 0 ? 0 : due);
}

void refreshStatus() {
    statusBegin();
    host::LocalTime now = pc::dosNow();
    std::uint16_t hours = 0, minutes = 0, seconds = 0;
    elapsedSinceLogon(now.hour, now.minute, now.second, hours, minutes, seconds);
    statusShowTime(hours, minutes, seconds);
    // This path ends the program before statusEnd, so the cursor is shown again here.
    if (minutesLeft() < 1) {
        screen::showCursor();
        doorWriteLine("(*** Time limit exceeded ***)");
        doorWriteLine("");
        pc::terminate(0);
    }
    statusEnd();
}

} // namespace kestrel::session
