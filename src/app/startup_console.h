// The sysop's view of the start-up: the title banners, one progress line per
// step led by a small square, the check whether a file can be opened, and the
// stop with a message when a required file is missing. These lines go to the
// local console only; only callerBanner goes to the caller as well.
#pragma once

#include "common/pstring.h"

namespace kestrel::app {

// Light cyan square, then the text in light grey, and a line end. The console
// keeps light grey afterwards.
void progressLine(const Text& text);
// The same with a light red square: something is missing.
void failureLine(const Text& text);

// The file opens for reading and writing in the door's file-sharing mode and
// closes again. A missing, read-only or conflictingly held file gives false;
// nothing is shown.
bool fileAvailable(const Text& name);

// Beeps, names the file on the console, writes the reason and the halt to the
// log (which must be open), and ends the program with exit code 1.
[[noreturn]] void fatalMissingFile(const Text& name);

// The title banner on the local console.
void localBanner();
// The same banner through the session output, for caller and local screen.
void callerBanner();

} // namespace kestrel::app
