/*
 * Puts the door's global state structs back by assigning each a freshly initialised value, so
 * their member initialisers apply again.
 */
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

void resetModuleStates() {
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
    // Only the record is replaced: the handle goes back to -1 with no DOS close, so close an open
    // log first.
    app::logFile = {};
}

} // namespace kestrel::app
