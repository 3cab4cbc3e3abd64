/*
 * Both ways of closing leave no stale descriptor number behind.
 */
#include "host/linux/fd.h"

#include <cerrno>
#include <unistd.h>

namespace kestrel::host::linuxhost {

void Fd::reset(int fd) {
    // Resetting to the descriptor already held must not close it.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

int Fd::closeChecked() {
    if (fd_ < 0) return EBADF;
    int result = ::close(std::exchange(fd_, -1));
    if (result != 0 && errno != EINTR) return errno;
    return 0;
}

} // namespace kestrel::host::linuxhost
