// The one list of the door's module states. Program start and the test
// fixture both reset through it, so a new module's state is added here once.
#pragma once

namespace kestrel::app {

// Every module state of the door back to its start values (each state is a
// struct whose member initialisers are those values). The emulated PC has its
// own reset, pc::reset().
void resetModuleStates();

} // namespace kestrel::app
