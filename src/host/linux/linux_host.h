// The real host: the sysop's terminal, the clock, the Scroll Lock source and
// the shell on Linux.
#pragma once

#include "host/host.h"

#include <functional>

namespace kestrel::host::linuxhost {

// Parses the host options, answers --help and --version, builds the host,
// powers the PC on and runs `door`. Returns the process exit code (the PC
// normally ends the process itself through pc::terminate).
int runHost(int argc, char** argv, const std::function<void()>& door);

} // namespace kestrel::host::linuxhost
