// One poll(2) over every input of the host: the terminal and the caller
// lines. Sleeping anywhere in the program goes through here, so input is taken
// in while the door waits.
#pragma once

#include <cstdint>

namespace kestrel::host::linuxhost {

struct Pollable {
    virtual ~Pollable() = default;
    virtual int pollFd() const = 0;       // -1: nothing to watch now
    virtual short pollEvents() const = 0; // POLLIN and/or POLLOUT
    virtual void onReady(short revents) = 0;
    // Input already taken in and not yet used: poll() must not sleep then.
    virtual bool hasBufferedInput() const { return false; }
};

void addPollable(Pollable* p);
void removePollable(Pollable* p);

// Waits up to `ms` for any watched descriptor (0: only looks), then lets every
// ready one take its input. Signals that end the program are acted on here.
void pollInputs(std::uint32_t ms);

} // namespace kestrel::host::linuxhost
