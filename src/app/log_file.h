// KESTREL.LOG: one time-stamped line for each run's start, the caller's node
// and name, and the run's end. Several nodes in one directory append to the
// same file at once, so every line goes out as one append of the whole line,
// and the only change that is not an append (cutting off an old Ctrl-Z at the
// end) happens under an exclusive lock that the line writes take too. Nothing
// is buffered in the program: a line written is in the file, however the
// program ends afterwards. A line goes in whole or not at all: a write that
// the disk cuts short is taken back before the lock is given up. Texts from
// outside (a caller's name) have their control bytes logged as "?", so that
// no line is split and no Ctrl-Z cuts the file at the next open.
#pragma once

#include "common/pstring.h"

#include <cstdint>

namespace kestrel::app {

struct LogFile {
    Text name;       // DOS name, bound before the log is opened
    int handle = -1; // DOS handle while open
};

extern LogFile logFile;

// "MM/DD/YYYY - HH:MM:SS - " + text, ended by CR LF, appended to the open log.
void writeLogLine(const Text& text);
// A new log: the blank separator line and the header. An existing file that
// another node created meanwhile is left as it is.
void createLogFile();
// Opens the log for this run: an old Ctrl-Z at the end is cut off, text that
// does not end at a line end gets one, then the run's separator and its start
// line are appended.
void openLogFile();
// The end line, then the log is closed.
void logFinished();
// The reason and the halt line, then the log is closed.
void logHalted(const Text& reason);

} // namespace kestrel::app
