// The caller's time in the door: time since logon, minutes left, and the
// periodic status-line refresh that ends the session when the time is up.
#pragma once

#include <cstdint>

namespace kestrel::session {

// Time from the logon time to the time of day h:m:s. A time of day with an
// hour before the logon hour counts as the next day.
void elapsedSinceLogon(std::uint16_t h, std::uint16_t m, std::uint16_t s, std::uint16_t& hours,
                       std::uint16_t& minutes, std::uint16_t& seconds);
// Whole minutes left by the clock now; a begun minute is not yet used.
std::int16_t minutesLeft();
// Milliseconds from now until a refresh next has something new to do: the
// status line's clock shows another second (only while a screen shows it),
// or the time limit runs out. At most a minute, so that a clock set while the
// door waits, or a sysop's change of the limit, is seen within one.
std::uint32_t msUntilRefreshDue(bool screenShown);
// Brings the status line up to date and ends the program with exit code 0
// when fewer than 1 minute is left.
void refreshStatus();

} // namespace kestrel::session
