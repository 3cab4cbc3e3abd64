#include "session/shell.h"

#include "comm/port.h"
#include "pc/console.h"
#include "pc/process.h"
#include "screen/video_helpers.h"
#include "session/kit.h"
#include "session/output.h"
#include "setup/door_session.h"

namespace kestrel::session {

using setup::doorSession;

bool shellAllowed() {
    // A screen the sysop chose: the terminal asked for by name, or a viewer
    // of kestrel-sysop. A terminal that was merely there may be anyone's,
    // in a local logon too (a board's pty, a wrapper script under a board).
    return pc::shellScreenTrusted();
}

void dropToDos() {
    if (!shellAllowed()) {
        pc::writeLine(shellRefusal);
        return;
    }
    doorWriteLine("");
    doorWriteLine("Sysop dropping to Dos, please stand-by....");
    runCommandShell();
    doorWriteLine("Sysop has returned...Press any key...");
}

void runCommandShell() {
    screen::saveScreen();
    // Closing the port frees the door's transmit ring: what the caller has
    // not yet taken (the notice above, for a slow caller) goes out first.
    if (!doorSession.localMode) {
        comm::drainOutput();
        comm::closePort();
    }
    swapVectors();
    // A missing COMSPEC or a program that cannot start: nothing runs and the
    // door carries on. The child runs on the sysop's terminal only; without
    // one it does not run at all.
    std::string program = pc::getEnv("COMSPEC");
    if (!program.empty()) pc::execProgram(program, "");
    swapVectors();
    if (!doorSession.localMode) comm::openPort(doorSession.comPort);
    screen::restoreScreen();
}

} // namespace kestrel::session
