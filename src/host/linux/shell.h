#pragma once

#include "host/host.h"

namespace kestrel::host::linuxhost {

// Runs the child on the sysop's terminal: the terminal is handed back in its
// normal mode for the child and taken again afterwards. Without a local
// terminal nothing runs (the caller's line is never a shell's terminal).
struct LinuxShell final : Shell {
    Terminal* terminal = nullptr;
    // When this descriptor hangs up while the child runs (a viewer's link to
    // a node that has ended), the child is ended: -1 watches nothing.
    int hangUpFd = -1;
    int run(const std::string& program, const std::vector<std::string>& args) override;
};

} // namespace kestrel::host::linuxhost
