// The door directory's private folder, shared by every node started in that
// directory and by kestrel-sysop: ".kestrel" beside KESTREL.CTL, mode 0700,
// owned by the door's user. It holds the sysop's availability ("available")
// and one monitor socket per running node ("node-PID.sock").
#pragma once

#include <string>

namespace kestrel::host::linuxhost {

constexpr const char* sysopDirName = ".kestrel";

// Opens DOOR_DIR/.kestrel as a directory descriptor (close-on-exec),
// creating it when `create` is set. The folder must be a real directory (no
// symbolic link) owned by the effective user (root may use anyone's); a wrong
// mode is put back to 0700 by its owner, and a folder that stays open to
// others is refused. Created by root, the folder goes to the owner of the
// door directory, so that the nodes (which run as that user) can use it.
// -1 with `error` otherwise.
int openSysopDir(const std::string& doorDir, bool create, std::string& error);

// Closes a folder opened with openSysopDir.
void closeSysopDir(int dirFd);

// A path that reaches `name` inside the folder open as `dirFd`, short enough
// for a Unix socket address whatever the door directory's own path is.
std::string pathInDir(int dirFd, const std::string& name);

} // namespace kestrel::host::linuxhost
