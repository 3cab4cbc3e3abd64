/*
 * Holds the door's identity record and reads Scroll Lock straight from BIOS memory at each query.
 */
#include "app/program.h"

#include "pc/memory.h"
#include "setup/door_session.h"

namespace kestrel::app {

Program program;

void nameProgram() {
    program.programId = "KESTREL";
    program.programName = "Kestrel";
    program.programTitle = "Kestrel";
    program.programVersion = "1.00";
    // resetModuleStates replaces doorSession, so this copy has to be made after it.
    setup::doorSession.doorName = program.programName;
}

bool sysopAvailable() {
    constexpr std::uint8_t scrollLockOn = 0x10;
    return (pc::peekByte(program.keyboardFlags.segment, program.keyboardFlags.offset) &
            scrollLockOn) != 0;
}

} // namespace kestrel::app
