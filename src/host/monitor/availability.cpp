#include "host/monitor/availability.h"

#include "host/linux/stderr_report.h"
#include "host/monitor/sysop_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::host::monitor {

using namespace linuxhost;

AvailabilityRead readAvailabilityFile(int sysopDirFd) {
    AvailabilityRead r;
    if (sysopDirFd < 0) return r;
    const std::string name = std::string(sysopDirName) + "/" + availabilityFile;
    // Not blocking: a FIFO opens at once instead of waiting for a writer.
    int fd = ::openat(sysopDirFd, availabilityFile,
                      O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            r.error = name + " is a symbolic link, not a file";
        else if (errno != ENOENT)
            r.error = name + ": " + std::strerror(errno);
        return r;
    }
    struct stat st {};
    struct stat dirSt {};
    if (::fstat(fd, &st) != 0 || ::fstat(sysopDirFd, &dirSt) != 0) {
        r.error = name + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        r.error = name + " is not a regular file";
    } else if (st.st_size > maxStateBytes) {
        r.error = name + " holds " + std::to_string(st.st_size) + " bytes, too many for on or off";
    } else if (st.st_uid != dirSt.st_uid) {
        r.error =
            name + " belongs to uid " + std::to_string(st.st_uid) + ", not to the folder's owner";
    }
    if (!r.error.empty()) {
        ::close(fd);
        return r;
    }
    char buf[maxStateBytes + 1] = {};
    ssize_t n;
    do {
        n = ::read(fd, buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    int readErrno = errno;
    ::close(fd);
    if (n < 0) {
        r.error = name + ": " + std::strerror(readErrno);
        return r;
    }
    std::string text(buf, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text == "on")
        r.state = Availability::on;
    else if (text == "off")
        r.state = Availability::off;
    else
        r.error = name + " holds neither on nor off";
    return r;
}

Availability readAvailability(int sysopDirFd) {
    return readAvailabilityFile(sysopDirFd).state;
}

bool writeAvailability(int sysopDirFd, Availability state, std::string& error) {
    if (state == Availability::unset) {
        if (::unlinkat(sysopDirFd, availabilityFile, 0) != 0 && errno != ENOENT) {
            error = std::string("cannot clear the availability: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::string temp = std::string(availabilityFile) + ".new." + std::to_string(::getpid());
    int fd = ::openat(sysopDirFd, temp.c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::string("cannot write the availability: ") + std::strerror(errno);
        return false;
    }
    const char* text = state == Availability::on ? "on\n" : "off\n";
    std::size_t len = std::strlen(text);
    bool ok = ::write(fd, text, len) == static_cast<ssize_t>(len);
    struct stat dirSt {};
    // Written by root for the door's user: the file follows the folder's owner.
    if (ok && ::geteuid() == 0 && ::fstat(sysopDirFd, &dirSt) == 0 && dirSt.st_uid != 0)
        ok = ::fchown(fd, dirSt.st_uid, dirSt.st_gid) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::renameat(sysopDirFd, temp.c_str(), sysopDirFd, availabilityFile) != 0) {
        error = std::string("cannot write the availability: ") + std::strerror(errno);
        ::unlinkat(sysopDirFd, temp.c_str(), 0);
        return false;
    }
    return true;
}

AvailabilityWatch::~AvailabilityWatch() {
    stopNotify();
}

void AvailabilityWatch::startNotify() {
    notifyTried = true;
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    // The folder as it is open here, whatever its path has become since.
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", dirFd);
    constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                     IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd, path, events) < 0) {
        ::close(fd);
        return;
    }
    notifyFd = fd;
    addPollable(this);
}

void AvailabilityWatch::stopNotify() {
    if (notifyFd < 0) return;
    removePollable(this);
    ::close(notifyFd);
    notifyFd = -1;
}

void AvailabilityWatch::drainNotify() {
    // Aligned for the event records the kernel writes into it; room for a
    // few of them, each at most a header and a name of NAME_MAX.
    alignas(inotify_event) char buf[1024];
    for (;;) {
        ssize_t n = ::read(notifyFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if ((e->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
                // Events lost, or the folder itself gone: the stat decides
                // from now on.
                changed = true;
                stopNotify();
                return;
            }
            if (e->len > 0 && std::strcmp(e->name, availabilityFile) == 0) changed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

short AvailabilityWatch::pollEvents() const {
    return POLLIN;
}

void AvailabilityWatch::onReady(short) {
    if (notifyFd >= 0) drainNotify();
}

std::optional<std::uint64_t> AvailabilityWatch::wakeAtMs() const {
    // The clock of `current` (coarse) runs at most a few milliseconds behind
    // the wait's; the look is due by then either way.
    if (dirFd < 0 || notifyFd >= 0 || !notifyTried) return std::nullopt;
    return lastCheckMs + slowCheckMs;
}

Availability AvailabilityWatch::current(std::uint64_t nowMs) {
    if (dirFd < 0) return Availability::unset;
    if (!notifyTried) startNotify();
    if (checked && !changed && nowMs - lastCheckMs < checkGapMs) return state;
    if (checked && notifyFd >= 0) {
        // Watched: only an event for the file is worth a stat.
        if (!changed) drainNotify();
        if (!changed) {
            lastCheckMs = nowMs;
            return state;
        }
    }
    changed = false;
    checked = true;
    lastCheckMs = nowMs;
    struct stat st {};
    if (::fstatat(dirFd, availabilityFile, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        state = Availability::unset;
        inode = 0;
        changeNs = -1;
        return state;
    }
    // Every change is a new file renamed into place: another inode or
    // another change time means the contents must be read again.
    std::int64_t ns =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    if (st.st_ino != inode || ns != changeNs) {
        inode = st.st_ino;
        changeNs = ns;
        AvailabilityRead r = readAvailabilityFile(dirFd);
        state = r.state;
        if (!r.error.empty() && !told) {
            told = true;
            reportLine(r.error + "; the availability is taken as not set");
        }
    }
    return state;
}

} // namespace kestrel::host::monitor
