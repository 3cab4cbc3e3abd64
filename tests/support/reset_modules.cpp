#include "setup/config.h"
#include "setup/door_session.h"
#include "support/fixture.h"

namespace kestrel::test {

// Each module of the door adds its reset here as it is written.
void resetModules() {
    setup::session = {};
    setup::configuration = {};
}

} // namespace kestrel::test
