/*
 * Gives calendar time from the real-time clock and counts waits in monotonic milliseconds. A wait
 * for input polls, then draws any picture that has fallen due; a wait until a deadline is passed
 * straight on.
 */
#include "host/linux/clock.h"

#include "host/linux/poller.h"
#include "host/linux/terminal.h"

#include <ctime>
#include <sys/time.h>

namespace kestrel::host::linuxhost {

LocalTime LinuxClock::localTime() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::localtime_r(&ts.tv_sec, &tm);
    LocalTime t;
    t.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
    t.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    t.day = static_cast<std::uint8_t>(tm.tm_mday);
    t.dayOfWeek = static_cast<std::uint8_t>(tm.tm_wday);
    t.hour = static_cast<std::uint8_t>(tm.tm_hour);
    t.minute = static_cast<std::uint8_t>(tm.tm_min);
    // A leap second (60) is given as 59.
    t.second = static_cast<std::uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    // Nanoseconds to 0..99: 987,654,321 gives 98.
    t.hundredths = static_cast<std::uint8_t>(ts.tv_nsec / 10'000'000);
    return t;
}

std::uint64_t LinuxClock::monotonicMs() {
    return monotonicNowMs();
}

void LinuxClock::waitForInput(std::uint32_t ms) {
    // A picture the terminal held back for its redraw gap is drawn when the
    // gap ends, however long the wait: the sleep stops there.
    if (auto due = redrawDueMs()) {
        std::uint64_t now = monotonicMs();
        // A due time already past gives 0: the unsigned subtraction would wrap and leave the wait
        // at full length.
        std::uint64_t left = *due > now ? *due - now : 0;
        if (left < ms) ms = static_cast<std::uint32_t>(left);
    }
    pollInputs(ms);
    redrawIfDue();
}

void LinuxClock::waitUntil(std::optional<std::uint64_t> untilMs) {
    waitForEvents(untilMs);
}

} // namespace kestrel::host::linuxhost
