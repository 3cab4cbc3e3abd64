#include "app/driver.h"

#include "app/closing_credits.h"
#include "app/crunched_screen.h"
#include "app/environment.h"
#include "app/log_file.h"
#include "app/modules.h"
#include "app/program.h"
#include "app/startup_console.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "common/numbers.h"
#include "pc/console.h"
#include "pc/process.h"
#include "pc/textfile.h"
#include "screen/video_helpers.h"
#include "session/hotkeys.h"
#include "session/input.h"
#include "session/kit.h"
#include "session/output.h"
#include "session/time_limit.h"
#include "setup/door_session.h"

#include <array>

namespace kestrel::app {

using setup::doorSession;

namespace {

// Checked in this order; the first one missing ends the run.
constexpr std::array<std::string_view, 4> messageFiles = {"AVAIL.CLR", "AVAIL.MSG", "NOTAVAIL.CLR",
                                                          "NOTAVAIL.MSG"};

Text chooseMessageFile() {
    bool available = sysopAvailable(); // read once, here
    if (available) return program.colourMessages ? "AVAIL.CLR" : "AVAIL.MSG";
    return program.colourMessages ? "NOTAVAIL.CLR" : "NOTAVAIL.MSG";
}

void setColourMessages() {
    switch (doorSession.graphicsType) {
    case 1:
    case 2: program.colourMessages = false; break;
    case 3:
    case 4: program.colourMessages = true; break;
    default: break; // not given: stays as it is
    }
}

} // namespace

void startModules() {
    resetModuleStates();
    detectDesqView();
    detectOs2();
    decideShareRequirement();
    program.keyboardFlags = {0x0040, 0x0017};
    // The key wait lives below this layer; it calls back on every poll so that
    // the other DesqView windows get our idle time.
    session::input.releaseTimeSlice = environment.desqViewPresent ? releaseTimeSlice : nullptr;
}

void showMessageFile(const Text& name) {
    TextFile file;
    std::uint16_t error = textOpen(file, name.view());
    if (error != 0) pc::runError(error);
    // A line of colour art may be thousands of bytes long: it goes out in
    // pieces, through the same writes, and its line end once, where the line
    // really ends. A line of 254 or 255 characters gets its line end too.
    static const Text noText;
    while (!textEof(file)) {
        bool lineEnded = false;
        session::doorWrite(textReadPiece(file, lineEnded));
        if (lineEnded) session::doorWriteLine(noText);
    }
    textClose(file);
}

namespace {

// What kestrel-sysop shows of this node: read from the session record when
// somebody looks, once the drop file or the logon has named the caller.
host::DoorState doorState() {
    using setup::doorSession;
    host::DoorState state;
    if (doorSession.userFirstName.empty() && doorSession.userLastName.empty()) return state;
    state.ready = true;
    state.node = doorSession.nodeNumber;
    state.name = std::string(doorSession.userFirstName.view());
    if (!doorSession.userLastName.empty())
        state.name += " " + std::string(doorSession.userLastName.view());
    state.minutesLeft = session::minutesLeft();
    return state;
}

} // namespace

void doorMain() {
    startModules();
    pc::tellDoorState(doorState);
    if (session::helpRequested()) {
        // Asked for by hand: where there is no screen to show it on, it goes
        // to standard output, and the directory is left as it was (no log).
        host::SessionFacts facts;
        facts.kitLogon = true;
        pc::settleSession(facts);
        if (!pc::localScreenPresent()) {
            session::installHotKeys();
            pc::printText(session::hotKeyHelpText());
            pc::terminate(0);
        }
    }

    // The sysop's screen is chosen before the first thing is drawn, so that
    // the banner, the progress lines and their pauses reach it as they come.
    nameProgram();
    session::chooseLocalScreen(program.programId + ".CTL");
    pc::textBackground(0);
    pc::clrScr();
    localBanner();
    logFile.name = program.programId + ".LOG";
    pc::textColor(15);
    pc::writeLine("Initializing...");
    pc::writeLine();

    reportDesqView();
    reportOs2();
    if (environment.desqViewPresent || environment.os2Present)
        requireShare();
    else
        preferShare();

    if (!fileAvailable(logFile.name)) createLogFile();
    openLogFile();
    progressLine("Initializing Operation Paramaters");

    Text configurationName = program.programId + ".CTL";
    for (std::string_view name : messageFiles)
        if (!fileAvailable(Text(name))) fatalMissingFile(Text(name));
    if (!fileAvailable(configurationName)) fatalMissingFile(configurationName);
    progressLine(configurationName + " Found");
    progressLine("Loading Threshold Routines");

    session::startDoorKit(configurationName);
    doorSession.localAnsi = true;
    setColourMessages();
    progressLine("User Graphics Initialized");
    pc::delay(1500);
    writeLogLine("Node Number: " + decimal(doorSession.nodeNumber));
    writeLogLine("User Name: " + doorSession.userFirstName + " " + doorSession.userLastName);

    session::doorClearScreen();
    callerBanner();
    session::doorForeground(15);
    session::doorWrite("Checking Chat Status for ");
    session::doorForeground(13);
    session::doorWrite(doorSession.sysopFirstName + " " + doorSession.sysopLastName);
    session::doorForeground(15);
    session::doorWriteLine("...");
    session::doorWriteLine("");

    showMessageFile(chooseMessageFile());

    session::doorWriteLine("");
    session::doorForeground(15);
    // Only a key pressed after the prompt answers it: keys typed ahead (a
    // board's Enter after its menu choice) would end the wait before the
    // caller has read the message.
    session::discardTypeAhead();
    session::doorWrite("Press any key to return to the BBS...");
    std::uint8_t answer = 0; // any key from either side ends the wait
    session::doorGetKey(answer);

    closingCredits();
    logFinished();
    pc::clrScr();
    showClosingScreen();
    pc::textColor(7);
    pc::terminate(0);
}

} // namespace kestrel::app
