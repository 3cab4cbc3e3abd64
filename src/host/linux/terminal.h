// The sysop's terminal on Linux.
#pragma once

#include "host/host.h"
#include "host/linux/options.h"

#include <memory>

namespace kestrel::host::linuxhost {

// The terminal for --console: the controlling terminal in raw mode (tty, or
// auto when standard input or /dev/tty is a terminal), else a terminal that
// is not present.
std::unique_ptr<Terminal> makeTerminal(ConsoleMode mode);

// Gives the terminal back in the mode it was found in. Safe to call from a
// signal handler and more than once.
void restoreTerminalNow();

// The descriptor of the local terminal, -1 when there is none (for the Linux
// console's LED and tone ioctls).
int terminalFd();

} // namespace kestrel::host::linuxhost
