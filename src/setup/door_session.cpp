/*
 * Defines the single session record that the other modules share.
 */
#include "setup/door_session.h"

namespace kestrel::setup {

DoorSession doorSession;

} // namespace kestrel::setup
