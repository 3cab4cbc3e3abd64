#include "comm/fossil.h"
#include "comm/port.h"
#include "comm/uart.h"
#include "setup/door_session.h"
#include "support/fixture.h"

namespace kestrel::test {

// Each module of the door adds its reset here as it is written.
void resetModules() {
    setup::session = {};
    comm::port = {};
    comm::fossil = {};
    comm::uart = {};
}

} // namespace kestrel::test
