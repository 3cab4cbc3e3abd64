/*
 * Computes the BIOS tick count from the host clock on demand. Refreshing and setting both go
 * through hostTicks, which adds the guest's offset, and store, which splits the count into two
 * words. The remembered last count reveals midnight.
 */
#include "pc/timer.h"

#include "host/host.h"
#include "pc/memory.h"

namespace kestrel::pc {

namespace {

struct TimerState {
    // What AH=01h set, as ticks added to the host's count (mod a day).
    std::uint32_t setOffset = 0;
    std::uint32_t lastTicks = 0;
    bool counted = false;
};
TimerState timer;

std::uint32_t hostTicks() {
    host::LocalTime t = host::current().clock->localTime();
    std::uint32_t ms =
        ((static_cast<std::uint32_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 1000u +
        t.hundredths * 10u;
    return (ticksAt(ms) + timer.setOffset) % ticksPerDay;
}

void store(std::uint32_t ticks) {
    pokeWord(bda::segment, timerTicksOffset, static_cast<std::uint16_t>(ticks & 0xFFFF));
    pokeWord(bda::segment, timerTicksOffset + 2, static_cast<std::uint16_t>(ticks >> 16));
}

} // namespace

void refreshTimerTicks() {
    std::uint32_t ticks = hostTicks();
    // After a reset there is no earlier count to compare with, so the first refresh cannot raise
    // the flag.
    if (timer.counted && ticks < timer.lastTicks) pokeByte(bda::segment, timerMidnightOffset, 1);
    timer.counted = true;
    timer.lastTicks = ticks;
    store(ticks);
}

void timeOfDayServices(Registers& r) {
    switch (r.ah()) {
    case 0x00:
        refreshTimerTicks();
        r.cx = peekWord(bda::segment, timerTicksOffset + 2);
        r.dx = peekWord(bda::segment, timerTicksOffset);
        r.setAl(peekByte(bda::segment, timerMidnightOffset));
        pokeByte(bda::segment, timerMidnightOffset, 0);
        break;
    case 0x01: {
        std::uint32_t wanted = ((static_cast<std::uint32_t>(r.cx) << 16) | r.dx) % ticksPerDay;
        // Cleared first, or hostTicks would include the old setting.
        timer.setOffset = 0;
        std::uint32_t now = hostTicks();
        // Adding a day keeps the unsigned difference from wrapping: wanted 10 at 100 gives
        // ticksPerDay - 90.
        timer.setOffset = (wanted + ticksPerDay - now) % ticksPerDay;
        // Keeps a clock set backwards from passing for midnight at the next refresh.
        timer.lastTicks = wanted;
        timer.counted = true;
        store(wanted);
        pokeByte(bda::segment, timerMidnightOffset, 0);
        break;
    }
    default: break;
    }
}

void resetTimer() {
    timer = TimerState{};
    refreshTimerTicks();
}

} // namespace kestrel::pc
