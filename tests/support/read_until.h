// Reading a child process's output in process tests.
#pragma once

#include <string>
#include <string_view>

namespace kestrel::test {

// Reads from fd until `needle` has arrived, the far end closes or the time is
// up; true when the needle arrived.
bool readUntil(int fd, std::string& into, std::string_view needle, int timeoutMs);

} // namespace kestrel::test
