// The DORINFOn.DEF drop file of the RBBS family and T.A.G. (BbsType 3 and 7).
#pragma once

#include "common/pstring.h"

#include <cstdint>

namespace kestrel::setup {

// Reads DORINFO<node>.DEF from the drop path, and for nodes 10 to 36 when
// that is not there the one-character name of dorinfoShortName; does not
// return when neither can be opened.
void readDorinfo();

// The name some boards give the file of nodes 10 and up, one character for
// the node: DORINFO0.DEF for node 10, then DORINFOa.DEF for 11, DORINFOb.DEF
// for 12, ... DORINFOz.DEF for 36 (the letter in lower case, as those boards
// write it; DOS names match in any case). Empty for other nodes.
Text dorinfoShortName(std::uint16_t node);

// The speed text of line 5 (upper case): what stands before " BAUD", or,
// when the line has no BAUD at all, its leading spaces and the digits after.
Text dorinfoSpeedText(const Text& upperLine);

} // namespace kestrel::setup
