// Door kit start-up and shut-down: one call makes a program a door, and the
// exit routine puts the PC back however the program ends.
#pragma once

#include "common/pstring.h"
#include "pc/cpu.h"
#include "pc/process.h"

#include <array>

namespace kestrel::session {

struct KitState {
    pc::ExitRoutine previousExitRoutine = nullptr;
    // The interrupt vectors as the program found them, and the door's own
    // while a child program runs (see swapVectors).
    pc::VectorTable vectors{};
    bool vectorsTaken = false;
};
extern KitState kit;

// The exit code of a run that has no caller's line to serve.
constexpr int launchErrorCode = 2;

void startDoorKit(const Text& configurationName);
// The first parameter asks for the hot-key help ("?" or "/?").
bool helpRequested();
// Whether the session will be one the kit logs on itself (maintenance,
// local or sysop logon), as the command line's switches and the
// configuration file's BBSTYPE say; read quietly, before anything is drawn.
// A file that cannot be read gives the default board, a local logon.
bool kitLogonAhead(const Text& configurationName);
// Lets the host choose the sysop's screen before the start-up draws anything.
void chooseLocalScreen(const Text& configurationName);
// Tells the host what the session is: for a session the kit logs on itself
// before the logon, else once the drop file is read. Ends the run when no
// caller's line can be told.
void settleCallerLine();
void doorExitRoutine();
// Opens comPort and sets the line speed (lockedBaud when set, else baudRate).
void openCallerPort();

// Exchanges the vector table with the one kept in `kit`: before a child
// program runs it gets the vectors of program start, afterwards the door's
// come back.
void swapVectors();

} // namespace kestrel::session
