/*
 * Passes a test's reset request on to the app's module states.
 */
#include "app/modules.h"
#include "support/fixture.h"

namespace kestrel::test {

void resetModules() {
    app::resetModuleStates();
}

} // namespace kestrel::test
