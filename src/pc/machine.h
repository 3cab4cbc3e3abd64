// The emulated PC as a whole: one per process, reset as a whole for each test.
#pragma once

namespace kestrel::pc {

// Powers the PC on: memory cleared, the BIOS data area and the vectors of the
// resident services set up, the display in the host's start mode, the
// keyboard, console, DOS and devices at their start state. The host must be
// installed first.
void reset();

} // namespace kestrel::pc
