// The DORINFOn.DEF drop file of the RBBS family and T.A.G. (BbsType 3 and 7).
#pragma once

#include "common/pstring.h"

#include <cstdint>

namespace kestrel::setup {

// Reads DORINFO<node>.DEF from the drop path; does not return when the file
// cannot be opened.
void readDorinfo();

// The speed text of line 5 (upper case): what stands before " BAUD", or,
// when the line has no BAUD at all, its leading spaces and the digits after.
Text dorinfoSpeedText(const Text& upperLine);

} // namespace kestrel::setup
