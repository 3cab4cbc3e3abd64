// The sysop's terminal on Linux.
#pragma once

#include "host/codec/options.h"
#include "host/host.h"
#include "host/linux/fd.h"
#include "host/linux/sys_result.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace kestrel::host::linuxhost {

// The local terminal's descriptor. Standard input is the board's and stays
// open; /dev/tty is opened here and held in `owned`.
struct TerminalFd {
    int fd = -1;
    Fd owned;
};
// Standard input when it is a terminal open for reading and writing, else the
// process's controlling terminal; the error ("/dev/tty: No such device or
// address") when there is neither.
SysResult<TerminalFd> openTerminal();

// The terminal for --console: the controlling terminal in raw mode (tty, or
// auto when standard input or /dev/tty is a terminal), else a terminal that
// is not present.
std::unique_ptr<Terminal> makeTerminal(codec::ConsoleMode mode);

// Gives the terminal back in the mode it was found in. Safe to call from a
// signal handler and more than once.
void restoreTerminalNow();

// The descriptor of the local terminal, -1 when there is none (for the Linux
// console's LED and tone ioctls).
int terminalFd();

// A redraw the terminal skipped because it came within the redraw gap of the
// last one is made when the gap ends: the time it is due (CLOCK_MONOTONIC, in
// milliseconds), nothing when none is pending. Whoever sleeps caps the sleep
// there and then calls redrawIfDue, so the last picture before a pause is on
// the screen during the pause.
std::optional<std::uint64_t> redrawDueMs();
// Draws the skipped picture when its time has come; does nothing otherwise.
void redrawIfDue();

} // namespace kestrel::host::linuxhost
