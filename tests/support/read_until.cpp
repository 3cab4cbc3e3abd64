/*
 * Collects a descriptor's output into the caller's string, waiting in poll between reads.
 */
#include "support/read_until.h"

#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace kestrel::test {

bool readUntil(int fd, std::string& into, std::string_view needle, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, so output trickling in cannot extend the wait.
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Searches all of the text, so a needle split over two reads is found, as is one already there
    // on entry.
    while (into.find(needle) == std::string::npos) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        into.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace kestrel::test
