#include "host/linux/process_start.h"

#include "host/linux/fd.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

namespace {
bool closed[3] = {false, false, false};
} // namespace

void prepareProcess() {
    // In order, so that each open takes the lowest free descriptor: the one
    // found closed. Not close-on-exec: a child program expects them open too.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        closed[fd] = true;
        // It lands on `fd` unless a descriptor below was taken meanwhile.
        Fd null(::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY));
        if (null.get() == fd)
            null.release(); // open for good as that descriptor
        else if (null)
            ::dup2(null.get(), fd);
    }
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGXFSZ, &sa, nullptr);
}

bool closedAtStart(int fd) {
    return fd >= 0 && fd <= 2 && closed[fd];
}

} // namespace kestrel::host::linuxhost
