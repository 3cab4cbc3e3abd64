// The host the in-process benchmarks run on: the real Linux clock, no local
// screen; lines are wired by each benchmark.
#pragma once

#include "host/host.h"
#include "host/linux/clock.h"
#include "host/linux/terminal.h"

#include <memory>
#include <unistd.h>

namespace kestrel::bench {

struct BenchHost final : host::Host {
    host::linuxhost::LinuxClock linuxClock;
    std::unique_ptr<host::Terminal> term = host::linuxhost::makeTerminal(host::ConsoleMode::none);
    BenchHost() {
        clock = &linuxClock;
        terminal = term.get();
    }
    [[noreturn]] void exitProcess(int code) override { ::_exit(code); }
};

} // namespace kestrel::bench
