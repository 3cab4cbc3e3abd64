/*
 * Calendar time, monotonic milliseconds and waits on Linux, with no state held in the clock
 * itself.
 */
#pragma once

#include "host/host.h"

namespace kestrel::host::linuxhost {

struct LinuxClock final : Clock {
    LocalTime localTime() override;
    std::uint64_t monotonicMs() override;
    void waitForInput(std::uint32_t ms) override;
    void waitUntil(std::optional<std::uint64_t> untilMs) override;
};

} // namespace kestrel::host::linuxhost
