// The host the in-process benchmarks run on: the real Linux clock, no local
// screen; lines are wired by each benchmark.
#pragma once

#include "comm/port.h"
#include "host/host.h"
#include "host/linux/clock.h"
#include "host/linux/terminal.h"

#include <memory>
#include <unistd.h>

namespace kestrel::bench {

struct BenchHost final : host::Host {
    host::linuxhost::LinuxClock linuxClock;
    std::unique_ptr<host::Terminal> term =
        host::linuxhost::makeTerminal(host::codec::ConsoleMode::none);
    BenchHost() {
        clock = &linuxClock;
        terminal = term.get();
    }
    [[noreturn]] void exitProcess(int code) override { ::_exit(code); }
};

// COM1 opened through one driver at 38400 bits per second, as the door opens
// its port for a caller.
inline void openDoorPort(bool fossil) {
    if (fossil)
        comm::useFossilDriver();
    else
        comm::useInternalDriver();
    comm::openPort(1);
    comm::setBaudRate(38400);
}

} // namespace kestrel::bench
