#include "app/modules.h"

#include "app/environment.h"
#include "app/log_file.h"
#include "app/program.h"
#include "comm/fossil.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "screen/ansi.h"
#include "screen/music.h"
#include "screen/video_helpers.h"
#include "session/hotkeys.h"
#include "session/input.h"
#include "session/kit.h"
#include "session/status.h"
#include "setup/config.h"
#include "setup/door_session.h"

namespace kestrel::app {

namespace {
bool statesAsLoaded = true;
}

void resetModuleStates() {
    // The first reset of a process finds every state as the program was
    // loaded with it, which is what assigning `{}` gives: the assignment
    // would only write, and so bring into the node's private memory, pages
    // of state the door may never use.
    if (statesAsLoaded) {
        statesAsLoaded = false;
        return;
    }
    setup::doorSession = {};
    setup::configuration = {};
    comm::port = {};
    comm::fossil = {};
    comm::uart = {};
    screen::ansi = {};
    screen::music = {};
    screen::screenSave = {};
    session::input = {};
    session::hotKeys = {};
    session::status = {};
    session::kit = {};
    app::program = {};
    app::environment = {};
    app::logFile = {};
}

} // namespace kestrel::app
