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
#include "support/fixture.h"

namespace kestrel::test {

// Each module of the door adds its reset here as it is written.
void resetModules() {
    setup::doorSession = {};
    comm::port = {};
    comm::fossil = {};
    comm::uart = {};
    setup::configuration = {};
    app::program = {};
    app::environment = {};
    app::logFile = {};
    session::input = {};
    session::hotKeys = {};
    session::status = {};
    session::kit = {};
    screen::ansi = {};
    screen::music = {};
    screen::screenSave = {};
}

} // namespace kestrel::test
