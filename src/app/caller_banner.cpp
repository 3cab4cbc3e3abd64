// The title banner for the caller: the same squares, title and rule as the
// local banner, sent through the session output so that the caller and the
// local screen see it alike.
#include "app/program.h"
#include "app/startup_console.h"
#include "pc/console.h"
#include "session/output.h"

namespace kestrel::app {

void callerBanner() {
    session::doorForeground(11);
    session::doorWrite("\xFE \xFE \xFE "); // three small squares, CP437 0FEh
    session::doorForeground(15);
    session::doorWriteLine(program.programTitle + " - Version " + program.programVersion);
    session::doorForeground(13);
    // One character a call: the rule reaches the caller as 79 single writes.
    for (int i = 0; i < 79; ++i)
        session::doorWrite("\xC4"); // single horizontal line, CP437 0C4h
    session::doorWriteLine("");
    session::doorWriteLine("");
    pc::delay(1000);
}

} // namespace kestrel::app
