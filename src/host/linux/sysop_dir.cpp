/*
 * Opens the private folder inside a door directory and returns its descriptor only once type,
 * owner and mode have passed. The folder is created and opened relative to the door directory's
 * descriptor, and the checks use fstat on the opened folder, so they describe the very object
 * returned.
 */
#include "host/linux/sysop_dir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

int openSysopDir(const std::string& doorDir, bool create, std::string& error) {
    int door = ::open(doorDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (door < 0) {
        error = doorDir + ": " + std::strerror(errno);
        return -1;
    }
    struct stat doorSt {};
    if (::fstat(door, &doorSt) != 0) {
        error = doorDir + ": " + std::strerror(errno);
        ::close(door);
        return -1;
    }
    const std::string where = doorDir + "/" + sysopDirName;
    // An existing folder makes mkdirat fail, so ownership changes only on one created here; any
    // other failure shows up in openat below.
    if (create && ::mkdirat(door, sysopDirName, 0700) == 0 && ::geteuid() == 0 &&
        doorSt.st_uid != 0) {
        // Root sets things up for the door's user, who runs the nodes.
        if (::fchownat(door, sysopDirName, doorSt.st_uid, doorSt.st_gid, AT_SYMLINK_NOFOLLOW) !=
            0) {
            error = where + ": " + std::strerror(errno);
            ::close(door);
            return -1;
        }
    }
    int fd = ::openat(door, sysopDirName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // close may overwrite errno; the saved value lets the caller tell a missing folder (ENOENT)
    // from other failures.
    int openErrno = errno;
    ::close(door);
    if (fd < 0) {
        error = where + ": " + std::strerror(openErrno);
        errno = openErrno;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = where + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    uid_t me = ::geteuid();
    if (st.st_uid != me && me != 0) {
        error = where + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        ::close(fd);
        return -1;
    }
    // The mask includes setuid, setgid and sticky, so 02700, with setgid inherited from the
    // parent, is corrected too.
    if ((st.st_mode & 07777) != 0700) {
        if (st.st_uid == me) ::fchmod(fd, 0700);
        // The mode is read again because fchmod's result is not checked, and root does not change
        // another user's folder. The message shows the earlier mode, such as 755.
        struct stat again {};
        if (::fstat(fd, &again) != 0 || (again.st_mode & 07777) != 0700) {
            error = where + " is open to other users (mode " +
                    std::to_string((st.st_mode >> 6) & 7) + std::to_string((st.st_mode >> 3) & 7) +
                    std::to_string(st.st_mode & 7) + ") and cannot be closed";
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

void closeSysopDir(int dirFd) {
    if (dirFd >= 0) ::close(dirFd);
}

std::string pathInDir(int dirFd, const std::string& name) {
    // Descriptor 7 and "available" give /proc/self/fd/7/available, which resolves only in this
    // process and while the descriptor stays open.
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

} // namespace kestrel::host::linuxhost
