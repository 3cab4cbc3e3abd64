// Terminal modes to give back. A terminal the door puts in raw mode (a
// board's pty as the caller's line, a serial device) gets the mode it had
// back on every way out: the normal end, the end signals, a fatal signal.
#pragma once

namespace kestrel::host::linuxhost {

// Remembers the mode of the terminal on `fd`, the first time for its device
// (the mode found at start, not one the door set itself).
void keepTtyMode(int fd);
// Gives every remembered terminal its mode back. Async-signal-safe; safe to
// call more than once.
void restoreTtyModes();
// Gives the terminal on `fd` its mode back now and forgets it (it becomes
// the sysop's screen, which keeps its own).
void releaseTtyMode(int fd);

} // namespace kestrel::host::linuxhost
