// One poll(2) over every input of the host: the terminal, the caller lines,
// the monitor's sockets and the availability watch. Sleeping anywhere in the
// program goes through here, so input is taken in while the door waits.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrel::host::linuxhost {

struct Pollable {
    virtual ~Pollable() = default;
    virtual int pollFd() const = 0;       // -1: nothing to watch now
    virtual short pollEvents() const = 0; // POLLIN and/or POLLOUT
    virtual void onReady(short revents) = 0;
    // Input already taken in and not yet used: poll() must not sleep then.
    virtual bool hasBufferedInput() const { return false; }
    // The monotonic time (CLOCK_MONOTONIC, in ms) by which this one needs
    // the program awake without any event: an Escape key whose sequence
    // never came, a far end that stopped taking output. Nothing: none.
    virtual std::optional<std::uint64_t> wakeAtMs() const { return std::nullopt; }
};

void addPollable(Pollable* p);
void removePollable(Pollable* p);

// Waits up to `ms` for any watched descriptor (0: only looks), then lets every
// ready one take its input. Signals that end the program are acted on here.
void pollInputs(std::uint32_t ms);

// Waits for an event: a watched descriptor ready, a signal, the earliest
// wake-up time of a watched one, or `untilMs` (monotonic ms); without any
// of these times, for as long as it takes. A signal that arrives while the
// wait is being prepared still ends it.
void waitForEvents(std::optional<std::uint64_t> untilMs);

// The lowest address the stack holding `sp` may grow down to: where the
// mapping below it ends (the stack's own start when there is none); 0 when
// the mappings cannot be read. What is given back of the stack at rest stays
// above it.
std::uintptr_t stackFloor(std::uintptr_t sp);

// Monotonic milliseconds, the clock of every wake-up time.
std::uint64_t monotonicNowMs();

// Sleeps that waitForEvents has made since the start (a look that found
// nothing due and a wait ended by an event both count): the benchmark's
// figure of wake-ups.
std::uint64_t eventWaits();

} // namespace kestrel::host::linuxhost
