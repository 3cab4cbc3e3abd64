#include "host/monitor/availability.h"

#include "host/linux/fd.h"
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

SysResult<Availability> readAvailabilityFile(int sysopDirFd) {
    if (sysopDirFd < 0) return Availability::unset;
    const std::string name = std::string(sysopDirName) + "/" + availabilityFile;
    // Not blocking: a FIFO opens at once instead of waiting for a writer.
    Fd fd(::openat(sysopDirFd, availabilityFile,
                   O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        int err = errno;
        if (err == ENOENT) return Availability::unset;
        if (err == ELOOP) return SysError::because(name + " is a symbolic link, not a file", err);
        return SysError::of(name, err);
    }
    struct stat st {};
    struct stat dirSt {};
    if (::fstat(fd.get(), &st) != 0 || ::fstat(sysopDirFd, &dirSt) != 0)
        return SysError::of(name, errno);
    if (!S_ISREG(st.st_mode)) return SysError::because(name + " is not a regular file");
    if (st.st_size > maxStateBytes)
        return SysError::because(name + " holds " + std::to_string(st.st_size) +
                                 " bytes, too many for on or off");
    if (st.st_uid != dirSt.st_uid)
        return SysError::because(name + " belongs to uid " + std::to_string(st.st_uid) +
                                 ", not to the folder's owner");
    char buf[maxStateBytes + 1] = {};
    ssize_t n;
    do {
        n = ::read(fd.get(), buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return SysError::of(name, errno);
    std::string text(buf, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text == "on") return Availability::on;
    if (text == "off") return Availability::off;
    return SysError::because(name + " holds neither on nor off");
}

Availability readAvailability(int sysopDirFd) {
    SysResult<Availability> read = readAvailabilityFile(sysopDirFd);
    return read ? *read : Availability::unset;
}

SysStatus writeAvailability(int sysopDirFd, Availability state) {
    if (state == Availability::unset) {
        if (::unlinkat(sysopDirFd, availabilityFile, 0) != 0 && errno != ENOENT)
            return SysError::of("cannot clear the availability", errno);
        return {};
    }
    const std::string temp = std::string(availabilityFile) + ".new." + std::to_string(::getpid());
    Fd fd(::openat(sysopDirFd, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                   0600));
    if (!fd) return SysError::of("cannot write the availability", errno);
    const char* text = state == Availability::on ? "on\n" : "off\n";
    std::size_t len = std::strlen(text);
    int err = 0;
    // A short write of three bytes is no success either.
    if (ssize_t n = ::write(fd.get(), text, len); n != static_cast<ssize_t>(len))
        err = n < 0 ? errno : EIO;
    struct stat dirSt {};
    // Written by root for the door's user: the file follows the folder's owner.
    if (err == 0 && ::geteuid() == 0 && ::fstat(sysopDirFd, &dirSt) == 0 && dirSt.st_uid != 0 &&
        ::fchown(fd.get(), dirSt.st_uid, dirSt.st_gid) != 0)
        err = errno;
    // Its close can be where a full disk shows.
    int closeErr = fd.closeChecked();
    if (err == 0) err = closeErr;
    if (err == 0 && ::renameat(sysopDirFd, temp.c_str(), sysopDirFd, availabilityFile) != 0)
        err = errno;
    if (err != 0) {
        ::unlinkat(sysopDirFd, temp.c_str(), 0);
        return SysError::of("cannot write the availability", err);
    }
    return {};
}

AvailabilityWatch::~AvailabilityWatch() {
    stopNotify();
}

void AvailabilityWatch::startNotify() {
    notifyTried = true;
    Fd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd) return;
    // The folder as it is open here, whatever its path has become since.
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", dirFd);
    constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                     IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd.get(), path, events) < 0) return;
    notifyFd = fd.release();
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
        SysResult<Availability> read = readAvailabilityFile(dirFd);
        state = read ? *read : Availability::unset;
        if (!read && !told) {
            told = true;
            reportLine(read.error().text + "; the availability is taken as not set");
        }
    }
    return state;
}

} // namespace kestrel::host::monitor
