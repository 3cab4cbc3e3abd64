#include "host/linux/tty_modes.h"

#include "host/linux/launch.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

namespace {

// Plain data only: a signal handler reads it.
struct KeptMode {
    int fd = -1; // a duplicate of the terminal's descriptor, kept open to the end
    DeviceId device;
    termios mode{};
};
std::array<KeptMode, 8> kept;

void giveBack(const KeptMode& k) {
    // Giving a mode back to a terminal of the foreground must not stop a
    // background process: SIGTTOU is held off meanwhile.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old);
    while (::tcsetattr(k.fd, TCSANOW, &k.mode) < 0 && errno == EINTR) {}
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

void keepTtyMode(int fd) {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) return;
    DeviceId id = deviceOf(fd);
    for (const KeptMode& k : kept)
        if (k.fd >= 0 && k.device == id) return;
    for (KeptMode& k : kept) {
        if (k.fd >= 0) continue;
        int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) return;
        k.device = id;
        k.mode = mode;
        k.fd = copy;
        return;
    }
}

void restoreTtyModes() {
    for (const KeptMode& k : kept)
        if (k.fd >= 0) giveBack(k);
}

void releaseTtyMode(int fd) {
    DeviceId id = deviceOf(fd);
    for (KeptMode& k : kept) {
        if (k.fd < 0 || !(k.device == id)) continue;
        giveBack(k);
        ::close(k.fd);
        k = KeptMode{};
    }
}

} // namespace kestrel::host::linuxhost
