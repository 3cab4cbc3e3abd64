// Fuzz targets run the door's code on the scripted host; this powers a
// fresh PC for each input.
#pragma once

#include "host/scripted/scripted_host.h"

namespace kestrel::fuzz {

// Installs a new scripted host and resets the PC; valid until the next call.
host::scripted::ScriptedHost& freshMachine();

} // namespace kestrel::fuzz
