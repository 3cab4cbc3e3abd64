// The door directory's private folder, shared by every node started in that
// directory and by kestrel-sysop: ".kestrel" beside KESTREL.CTL. It holds the
// sysop's availability ("available") and one monitor socket per running node
// ("node-PID.sock").
//
// What is in it steers every node (the availability) and what the sysop sees
// and types (the sockets), so it is trusted only as its own owner made it: a
// real directory (not a symbolic link), mode 0700, owned by the user who owns
// the door directory, and every socket in it owned by that user too. Anyone
// else who can write to the door directory could otherwise put a folder or a
// socket of their own there first, and a sysop running as root would talk to
// it.
#pragma once

#include "host/linux/fd.h"
#include "host/linux/sys_result.h"

#include <string>
#include <sys/types.h>

namespace kestrel::host::monitor {

constexpr const char* sysopDirName = ".kestrel";

// Why the folder could not be used.
enum class SysopDirFailure {
    noDoorDir, // the door directory itself cannot be opened
    absent,    // no .kestrel yet (and not to be created)
    denied,    // EACCES/EPERM on the way
    untrusted, // there, but not as its owner would have made it
    other,
};

// The error (its errno and its text: the path and the reason) and which
// failure it is: the errno alone does not tell them apart (ENOENT is a
// missing door directory or a missing folder, EPERM a refusal on the way or
// a folder of someone else's).
struct SysopDirError : linuxhost::SysError {
    SysopDirFailure kind = SysopDirFailure::other;
};

// Opens DOOR_DIR/.kestrel as a directory descriptor (close-on-exec),
// creating it when `create` is set and this user may (the door directory's
// owner, or root, who gives the new folder to that owner).
linuxhost::SysResult<linuxhost::Fd, SysopDirError> openSysopDir(const std::string& doorDir,
                                                                bool create);

// The user the folder open as `dirFd` belongs to (the nodes' user).
uid_t sysopDirOwner(int dirFd);

// The name of user `uid` ("uid N" when it has none).
std::string userName(uid_t uid);

// What to do about a permission refusal in `doorDir`: run as the nodes' user
// (named when the folder can be looked at) or with sudo.
std::string permissionHint(const std::string& doorDir);

// A path that reaches `name` inside the folder open as `dirFd`, short enough
// for a Unix socket address whatever the door directory's own path is.
std::string pathInDir(int dirFd, const std::string& name);

} // namespace kestrel::host::monitor
