// The door's identity and the few values the program driver owns: the names
// that the banners, the log and the status line show, the choice between the
// colour and the plain message files, and where the BIOS keeps Scroll Lock.
#pragma once

#include "common/pstring.h"

#include <cstdint>

namespace kestrel::app {

// A real-mode far address, segment:offset.
struct FarAddress {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};

struct Program {
    Text programId{"KESTREL"}; // base name of KESTREL.CTL and KESTREL.LOG
    Text programName{"Kestrel"};
    Text programTitle{"Kestrel"};
    Text programVersion{"1.00"};
    bool colourMessages = false; // true: the .CLR message files, false: the .MSG ones
    // The BIOS keyboard flag byte; bit 4 is the Scroll Lock toggle.
    FarAddress keyboardFlags{0x0040, 0x0017};
};

extern Program program;

// Gives the door its names and copies the short name into the session record
// for the status line (cut to that field's 60 characters).
void nameProgram();

// Scroll Lock on at this moment: the sysop is available for chat.
bool sysopAvailable();

} // namespace kestrel::app
