// Descriptors a test opens are close-on-exec, so that a program a test starts
// holds only what it is handed (standard I/O, a line at a chosen number),
// whatever other tests in the same process left open.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kestrel::test {

// For the calls that take no close-on-exec flag (openpty, forkpty's master).
inline void closeOnExec(int fd) {
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// In a child about to exec: `fd` handed over as descriptor `target`. dup2
// onto its own number changes nothing, close-on-exec included, so there the
// flag is cleared instead.
inline void inheritAs(int fd, int target) {
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, target);
}

// How many descriptors this process has open now: a call that fails must
// leave the count as it found it.
inline std::size_t openDescriptorCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

} // namespace kestrel::test
