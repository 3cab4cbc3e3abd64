// The door's main routine: the start-up on the sysop's screen, the checks of
// the environment and of the door's files, the kit's start, the one question
// the caller came for (is the sysop around for a chat?), the closing credits,
// the log and the closing picture.
#pragma once

#include "common/pstring.h"

namespace kestrel::app {

// The modules' own start, before the main sequence: the multitasker check,
// the serial and video modules at their start values, the OS/2 check and
// what it means for Share, and the keyboard flag address.
void startModules();

// Sends one message file to the caller line by line.
void showMessageFile(const Text& name);

// The whole run; ends the program (exit code 0 after a normal run).
[[noreturn]] void doorMain();

} // namespace kestrel::app
