#include "session/kit.h"

#include "comm/port.h"
#include "common/numbers.h"
#include "host/start.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/textfile.h"
#include "pc/video.h"
#include "screen/ansi.h"
#include "screen/music.h"
#include "screen/video_helpers.h"
#include "session/hotkeys.h"
#include "session/output.h"
#include "setup/boards.h"
#include "setup/config.h"
#include "setup/door_session.h"
#include "setup/dropfile.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrel::session {

using setup::doorSession;

KitState kit;

namespace {

// The host wired a caller's line to the ports.
bool callerLineLive = false;
// The sysop said there is no caller at all.
bool noCaller = false;

constexpr int screenWidth = 80;
constexpr std::uint8_t normalLines = 25;

// The window above the status line; the cursor stays where it was.
void setDoorWindow() {
    int x = pc::windowLeft() + pc::whereX();
    int y = pc::windowTop() + pc::whereY();
    pc::window(1, 1, screenWidth, doorSession.screenLines - 1);
    pc::gotoXY(x, y);
}

void takeVectors() {
    pc::saveVectors(kit.vectors);
    kit.vectorsTaken = true;
}

} // namespace

void swapVectors() {
    if (!kit.vectorsTaken) return;
    pc::exchangeVectors(kit.vectors);
}

void openCallerPort() {
    comm::openPort(doorSession.comPort);
    comm::setBaudRate(doorSession.lockedBaud != 0 ? doorSession.lockedBaud : doorSession.baudRate);
}

namespace {

// The door's command words as DOS gives them.
std::vector<std::string> commandWords() {
    std::vector<std::string> words;
    for (const Text& word : pc::paramList())
        words.emplace_back(word.view());
    return words;
}

// What the configuration's last BBSTYPE line says of the session; nothing
// without the file or the line.
std::optional<bool> configuredKitLogon(const Text& configurationName) {
    std::optional<bool> kitLogon;
    TextFile file;
    if (textOpen(file, configurationName.view()) != 0) return kitLogon;
    while (!textEof(file)) {
        Text line = textReadLine(file);
        if (setup::lineWord(line, 1) != "BBSTYPE") continue;
        const setup::Board* row = setup::findBoardWord(setup::lineWord(line, 2).view());
        if (row == nullptr) {
            kitLogon = false; // the configuration stops there with its error
            break;
        }
        kitLogon = setup::kitLogsOn(row->code);
    }
    textClose(file);
    return kitLogon;
}

} // namespace

bool helpRequested() {
    return host::decideStart({commandWords(), std::nullopt}) == host::StartKind::helpRequest;
}

bool kitLogonAhead(const Text& configurationName) {
    host::StartFacts facts{commandWords(), std::nullopt};
    // A switch decides before the configuration is read.
    if (!host::logonSwitchGiven(facts.arguments))
        facts.configuredKitLogon = configuredKitLogon(configurationName);
    // A help request is the sysop's, at the terminal: its screen is chosen
    // as for a session the kit logs on itself.
    return host::decideStart(facts) != host::StartKind::boardStart;
}

void chooseLocalScreen(const Text& configurationName) {
    host::SessionFacts facts;
    facts.kitLogon = kitLogonAhead(configurationName);
    pc::chooseScreen(facts);
}

void settleCallerLine() {
    host::SessionFacts facts;
    // Maintenance, local and sysop logons: the sysop is at the terminal and
    // there is no caller, unless a board has started the door on its pty.
    facts.kitLogon = setup::kitLogsOn(doorSession.bbsType);
    facts.callerHandle = facts.kitLogon ? -1 : doorSession.callerHandle;
    host::Settlement settled = pc::settleSession(facts);
    if (!settled.error.empty()) {
        // Nobody to serve: the board's log says why. Exit code 2, apart from
        // the door's own ends.
        setup::configError(settled.error);
        pc::terminate(launchErrorCode);
    }
    callerLineLive = settled.liveLine;
    noCaller = settled.noCaller;
}

void startDoorKit(const Text& configurationName) {
    takeVectors();
    screen::ansiReset();
    screen::resetMusic();
    doorSession.savedVideoMode = pc::lastMode();
    doorSession.localAnsi = false;
    doorSession.screenLines = normalLines;
    setDoorWindow();
    doorSession.nodeNumber = 1;
    doorSession.pushedBackKey = 0;

    kit.previousExitRoutine = pc::exitProc;
    pc::exitProc = doorExitRoutine;
    doorSession.statusRedraw = true;
    installHotKeys();

    setup::readConfiguration(configurationName);

    doorSession.screenLines = normalLines;
    if (doorSession.noDirectVideo) pc::setDirectVideo(false);
    if (doorSession.fortyThreeLines) {
        // The mode switch clears the screen and homes the cursor; what start-up
        // writes next (a drop-file error, the local logon's questions, the
        // FOSSIL warning) starts at the top left of the new screen.
        pc::textMode(static_cast<std::uint16_t>(pc::colourTextMode | pc::font8x8));
        // The rows the screen has now: 25 on an adapter without the 8x8 font.
        doorSession.screenLines = static_cast<std::uint8_t>(pc::screenRows());
    }
    setDoorWindow();

    setLocalForeground(7);
    setLocalBackground(0);
    doorSession.defaultForeground = 7;
    doorSession.defaultBackground = 0;

    if (helpRequested()) {
        // The help is the sysop's: the terminal is the sysop's screen.
        host::SessionFacts facts;
        facts.kitLogon = true;
        pc::settleSession(facts);
        hotKeyHelp();
        pc::terminate(0);
    }

    host::LocalTime now = pc::dosNow();
    doorSession.logonHour = now.hour;
    doorSession.logonMinute = now.minute;
    doorSession.logonSecond = now.second;

    // A session the kit logs on itself does not depend on the drop file:
    // its line and screen are settled before the logon reads a key.
    const bool kitLogon = setup::kitLogsOn(doorSession.bbsType);
    if (kitLogon) settleCallerLine();
    setup::readDropFile();
    if (!kitLogon) settleCallerLine();
    // A session that says local (a drop file with port 0, a logon of the
    // kit's own) while a caller is on a line a board handed over: the
    // caller is served, and hang-up ends the run.
    if (doorSession.localMode && callerLineLive) doorSession.localMode = false;
    // No caller at all, whatever the drop file says: the sysop tries the
    // session at the terminal, and no carrier is there to lose.
    if (noCaller) doorSession.localMode = true;

    if (!doorSession.localMode) {
        if (doorSession.useFossil)
            comm::useFossilDriver();
        else
            comm::useInternalDriver();
        // A drop file without a port: the configured COMPORT is the line.
        if (doorSession.comPort == 0) doorSession.comPort = doorSession.configuredPort;
        openCallerPort();
    }
    if (doorSession.useFossil && !comm::port.portOpened && !doorSession.localMode) {
        setLocalForeground(12);
        pc::writeLine("\xFE Fossil was not initialized properly! You should change to INTERNAL");
        pc::writeLine("\xFE communications routines.");
        setLocalForeground(7);
        pc::delay(1000);
    }

    doorForeground(doorSession.defaultForeground);
    doorBackground(doorSession.defaultBackground);
    doorSession.timeAdjust = 0;
    doorSession.userFirstName = upperCase(doorSession.userFirstName); // a text (30): at most 30
    doorSession.userLastName = upperCase(doorSession.userLastName);
    if (doorSession.nodeNumber == 0) doorSession.nodeNumber = 1;
}

void doorExitRoutine() {
    if (!doorSession.localMode && comm::port.driverKind == comm::driver::internal) {
        comm::drainOutput();
        comm::closePort();
    }
    if (pc::lastMode() != doorSession.savedVideoMode) pc::textMode(doorSession.savedVideoMode);
    screen::showCursor();
    pc::exitProc = kit.previousExitRoutine;
}

} // namespace kestrel::session
