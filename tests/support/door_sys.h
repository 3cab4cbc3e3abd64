// A DOOR.SYS as boards write it for process tests: COM1 at 38400, the caller
// Edda Marsh, ANSI graphics ("GR").
#pragma once

#include <string>

namespace kestrel::test {

std::string doorSys(int node, int minutesLeft);

} // namespace kestrel::test
