#include "setup/door_session.h"
#include "support/fixture.h"

namespace kestrel::test {

// Each module of the door adds its reset here as it is written.
void resetModules() {
    setup::session = {};
}

} // namespace kestrel::test
