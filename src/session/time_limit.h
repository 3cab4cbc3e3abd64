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
// Brings the status line up to date and ends the program with exit code 0
// when fewer than 1 minute is left.
void refreshStatus();

} // namespace kestrel::session
