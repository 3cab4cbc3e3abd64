// The real host: the sysop's terminal, the clock, the Scroll Lock source, the
// caller lines, the files and the shell on Linux.
#pragma once

#include "host/host.h"

#include <functional>
#include <optional>

namespace kestrel::host::node {

// Parses the host options, answers --help and --version, builds the host,
// installs it and its signal handlers. Gives an exit code when the program
// ends here (an option error, --help, --version); nothing when the host is
// ready for the PC. `endProgram` is how SIGTERM and SIGINT end the program:
// it is called with the signal number.
std::optional<int> startHost(int argc, char** argv, std::function<void(int signal)> endProgram);

} // namespace kestrel::host::node
