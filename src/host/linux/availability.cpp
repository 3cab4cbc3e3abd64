/*
 * Keeps an on, off or unset setting in a small file and lets a poller follow it. writeAvailability
 * renames a finished temporary file over the old one, or removes the file for unset, so a reader
 * does not meet a half-written text. AvailabilityWatch::current looks at the file's inode and
 * change time and calls readAvailability only when one differs. A missing, unreadable or unknown
 * text counts as unset.
 */
#include "host/linux/availability.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

Availability readAvailability(int sysopDirFd) {
    if (sysopDirFd < 0) return Availability::unset;
    // O_NOFOLLOW makes a symbolic link fail to open, which reads as unset.
    int fd = ::openat(sysopDirFd, availabilityFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Availability::unset;
    char buf[8] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return Availability::unset;
    std::string text(buf, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text == "on") return Availability::on;
    if (text == "off") return Availability::off;
    return Availability::unset;
}

bool writeAvailability(int sysopDirFd, Availability state, std::string& error) {
    if (state == Availability::unset) {
        // A file that is already gone is the wanted result, so ENOENT counts as success.
        if (::unlinkat(sysopDirFd, availabilityFile, 0) != 0 && errno != ENOENT) {
            error = std::string("cannot clear the availability: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    // The temporary file sits in the same directory because a rename cannot cross file systems.
    // The process number keeps two writing processes apart.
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
    // close stands first so that it runs even after a failed step.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::renameat(sysopDirFd, temp.c_str(), sysopDirFd, availabilityFile) != 0) {
        error = std::string("cannot write the availability: ") + std::strerror(errno);
        ::unlinkat(sysopDirFd, temp.c_str(), 0);
        return false;
    }
    return true;
}

Availability AvailabilityWatch::current(std::uint64_t nowMs) {
    if (dirFd < 0) return Availability::unset;
    // A change can go unseen until checkGapMs has passed since the last look.
    if (checked && nowMs - lastCheckMs < checkGapMs) return state;
    checked = true;
    lastCheckMs = nowMs;
    struct stat st {};
    if (::fstatat(dirFd, availabilityFile, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        state = Availability::unset;
        // Forgets the old file, so one that appears later differs and is read.
        inode = 0;
        changeNs = -1;
        return state;
    }
    // Every change is a new file renamed into place: another inode or
    // another change time means the contents must be read again.
    std::int64_t ns =
        static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    if (st.st_ino != inode || ns != changeNs) {
        // Noted before the contents are read: a file replaced in between is simply read again at
        // the next look.
        inode = st.st_ino;
        changeNs = ns;
        state = readAvailability(dirFd);
    }
    return state;
}

} // namespace kestrel::host::linuxhost
