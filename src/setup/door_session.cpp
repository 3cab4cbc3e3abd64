#include "setup/door_session.h"

namespace kestrel::setup {

DoorSession session;

} // namespace kestrel::setup
