// The program's outline, shared by the door's main() and the test helpers
// that run other code the same way.
#pragma once

#include <functional>

namespace kestrel {

// Brings up the Linux host from the command line, powers the PC on, runs
// `door` and ends the program through the PC. Returns only when the host
// ends the program before the PC starts (an option error, --help, --version).
int run(int argc, char** argv, const std::function<void()>& door);

} // namespace kestrel
