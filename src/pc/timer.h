// The BIOS time of day: the tick count at 0040:006C that the timer interrupt
// of a PC raises 18.2 times a second (1573040 ticks a day, 0x1800B0), with
// its midnight flag at 0040:0070, and INT 1Ah functions 00h and 01h on it.
// The emulated PC has no timer interrupt: the count is brought up to date
// from the host's time of day after every sleep and on every INT 1Ah call,
// so it moves on by the time slept, as a real PC's would have counted.
#pragma once

#include "pc/cpu.h"

#include <cstdint>

namespace kestrel::pc {

constexpr std::uint32_t ticksPerDay = 0x1800B0;
constexpr std::uint16_t timerTicksOffset = 0x6C; // in the BIOS data area, a 32-bit count
constexpr std::uint16_t timerMidnightOffset = 0x70;

// The tick count of a time of day given in milliseconds since midnight.
constexpr std::uint32_t ticksAt(std::uint32_t msSinceMidnight) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(msSinceMidnight) * ticksPerDay /
                                      86'400'000u);
}

// Writes the count of the host's time now (plus what INT 1Ah AH=01h set)
// into the BIOS data area; a count lower than the last one means midnight
// passed, which sets the flag.
void refreshTimerTicks();

// INT 1Ah: AH=00h gives the count in CX:DX and the midnight flag in AL
// (cleared by the read); AH=01h sets the count from CX:DX.
void timeOfDayServices(Registers& r);

void resetTimer();

} // namespace kestrel::pc
