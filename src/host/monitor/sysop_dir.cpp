/*
 * Finds or makes the door directory's private folder and hands back a descriptor to it only when
 * its type, owner, mode and sockets pass. The door directory is opened first, and its owner
 * becomes the measure for the checks that follow. Making, inspecting and opening the folder all go
 * through that one descriptor, so a path renamed meanwhile cannot mix two directories. Refusals
 * carry both an errno and a kind, with text built from the user names and modes worked out here.
 */
#include "host/monitor/sysop_dir.h"

#include "host/linux/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kestrel::host::monitor {

namespace {

std::string modeText(mode_t mode) {
    // Four octal digits and the terminator fit: the mask leaves at most 7777, so a directory's
    // 040755 becomes "0755".
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

using linuxhost::Fd;
using linuxhost::SysError;
using OpenResult = linuxhost::SysResult<Fd, SysopDirError>;

SysopDirError fail(SysopDirFailure kind, SysError error) {
    return SysopDirError{std::move(error), kind};
}

SysopDirFailure kindOf(int err) {
    if (err == EACCES || err == EPERM) return SysopDirFailure::denied;
    if (err == ENOENT) return SysopDirFailure::absent;
    return SysopDirFailure::other;
}

// The first socket in the folder that belongs to someone else, or "".
std::string foreignSocket(int fd, uid_t owner, uid_t& found) {
    // A fresh open of "." has its own read position, so the listing leaves that of `fd`, which
    // goes to the caller, where it was.
    Fd list(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!list) return "";
    std::string name;
    (void)linuxhost::forEachEntryIn(list.get(), [&](const char* entry, unsigned char type) {
        // Some file systems report no entry type; for those the fstatat below decides. An entry
        // that vanishes before it is looked at is skipped.
        if (type != DT_SOCK && type != DT_UNKNOWN) return true;
        struct stat st {};
        if (::fstatat(fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode))
            return true;
        if (st.st_uid == owner) return true;
        name = entry;
        found = st.st_uid;
        return false;
    });
    return name;
}

} // namespace

std::string userName(uid_t uid) {
    std::vector<char> buf(4096);
    passwd pw{};
    passwd* result = nullptr;
    // An unknown user is a return of 0 with a null result, so both are tested. The name points
    // into `buf` and is copied into the returned string before `buf` goes.
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr)
        return pw.pw_name;
    return "uid " + std::to_string(uid);
}

OpenResult openSysopDir(const std::string& doorDir, bool create) {
    // O_PATH needs no read permission on the door directory itself, yet serves for fstat and the
    // *at calls.
    Fd door(::open(doorDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!door) {
        int err = errno;
        return fail(kindOf(err) == SysopDirFailure::denied ? SysopDirFailure::denied
                                                           : SysopDirFailure::noDoorDir,
                    SysError::of(doorDir, err));
    }
    struct stat doorSt {};
    if (::fstat(door.get(), &doorSt) != 0)
        return fail(SysopDirFailure::other, SysError::of(doorDir, errno));
    const std::string where = doorDir + "/" + sysopDirName;
    const uid_t me = ::geteuid();
    const uid_t owner = doorSt.st_uid;
    // Only the door directory's owner (or root for them) makes the folder: one
    // made by anybody else would never be trusted, and would keep the owner's
    // nodes from making theirs.
    int makeErrno = 0;
    if (create && (me == owner || me == 0)) {
        // A failure is only remembered: EEXIST is the usual case on later starts, and the code
        // matters only if the folder then turns out to be missing.
        if (::mkdirat(door.get(), sysopDirName, 0700) != 0) {
            makeErrno = errno;
        } else {
            // mkdirat's mode is cut by the umask and can gain an inherited set-group-ID bit, while
            // the check below wants exactly 0700. Root must also pass the folder on, or the owner
            // check would refuse it. A folder that already existed is not altered.
            if (::fchmodat(door.get(), sysopDirName, 0700, 0) != 0 ||
                (me != owner && ::fchownat(door.get(), sysopDirName, owner, doorSt.st_gid,
                                           AT_SYMLINK_NOFOLLOW) != 0)) {
                int err = errno;
                return fail(kindOf(err), SysError::of(where, err));
            }
        }
    }
    struct stat lst {};
    if (::fstatat(door.get(), sysopDirName, &lst, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        if (err == ENOENT && create && makeErrno != 0)
            return fail(kindOf(makeErrno), SysError::of(where + ": cannot be made", makeErrno));
        if (err == ENOENT && create)
            return fail(SysopDirFailure::denied,
                        SysError::because(where + ": not made by " + userName(me) +
                                              ", as the door directory belongs to " +
                                              userName(owner) + " (chown -R " + userName(me) +
                                              " the door directory)",
                                          EPERM));
        return fail(kindOf(err), SysError::of(where, err));
    }
    if (S_ISLNK(lst.st_mode))
        return fail(SysopDirFailure::untrusted,
                    SysError::because(where + " is a symbolic link, not a folder", ELOOP));
    if (!S_ISDIR(lst.st_mode))
        return fail(SysopDirFailure::untrusted,
                    SysError::because(where + " is not a folder", ENOTDIR));
    // O_NOFOLLOW repeats the link test at the open, since the name may have been replaced after
    // fstatat.
    Fd fd(::openat(door.get(), sysopDirName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        int err = errno;
        return fail(kindOf(err), SysError::of(where, err));
    }
    // Owner and mode are read from the open descriptor, so they describe the very folder returned,
    // not what the name meant earlier.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(SysopDirFailure::other, SysError::of(where, errno));
    auto untrusted = [](std::string text) {
        return fail(SysopDirFailure::untrusted, SysError::because(std::move(text), EPERM));
    };
    if (st.st_uid != owner)
        return untrusted(where + " belongs to " + userName(st.st_uid) +
                         ", not to the door directory's owner " + userName(owner));
    // The comparison is exact: a stricter 0500 or a set-group-ID 2700 is refused as well as 0755.
    if ((st.st_mode & 07777) != 0700)
        return untrusted(where + " is open to other users (mode " + modeText(st.st_mode) +
                         ", not 0700; chmod 700 it)");
    uid_t foreignUid = 0;
    std::string foreign = foreignSocket(fd.get(), owner, foreignUid);
    if (!foreign.empty())
        return untrusted(where + "/" + foreign + " belongs to " + userName(foreignUid) +
                         ", not to the door directory's owner " + userName(owner));
    return fd;
}

uid_t sysopDirOwner(int dirFd) {
    struct stat st {};
    // On failure the result is the highest uid_t value, not 0, which would read as root.
    if (::fstat(dirFd, &st) != 0) return static_cast<uid_t>(-1);
    return st.st_uid;
}

std::string permissionHint(const std::string& doorDir) {
    const std::string where = doorDir + "/" + sysopDirName;
    struct stat st {};
    std::string of = where;
    // If the folder cannot be looked at, the door directory's owner is named instead, the same
    // user openSysopDir demands for the folder.
    if (::lstat(where.c_str(), &st) != 0) {
        of = doorDir;
        if (::stat(doorDir.c_str(), &st) != 0)
            return "run kestrel-sysop as the nodes' user (the owner of " + where + ") or with sudo";
    }
    const std::string user = userName(st.st_uid);
    return "run kestrel-sysop as the nodes' user, " + user + " (the owner of " + of +
           "), or with sudo";
}

std::string pathInDir(int dirFd, const std::string& name) {
    // With descriptor 7, "node-1234.sock" gives "/proc/self/fd/7/node-1234.sock", 30 characters.
    // The path works only in this process and while `dirFd` stays open.
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

} // namespace kestrel::host::monitor
