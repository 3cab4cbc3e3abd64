// The node's monitor: its screen served to viewers (kestrel-sysop attach) and
// their keys taken as local keys, on a Unix socket in the door directory's
// private folder (see sysop_dir.h and node_sockets.h for the names,
// host/codec/monitor_protocol.h for the messages). Only the door's own user
// and root may connect: the socket is mode 0600 in a 0700 folder, and every
// peer's credentials are checked.
//
// The node never waits for a viewer: a viewer's socket never blocks, a
// viewer that falls behind gets the newest picture once it has taken the
// last one, and one that goes away is forgotten. With no viewer attached the
// monitor costs one listening descriptor in the host's poll and nothing else.
#pragma once

#include "host/host.h"
#include "host/linux/sys_result.h"

#include <functional>
#include <memory>
#include <string>

namespace kestrel::host::monitor {

// Viewers attach at most this many at a time; a further one is closed.
constexpr int maxMonitorClients = 8;

// Starts serving `host` in the folder open as `sysopDirFd`: its indicators
// give the Scroll Lock state shown to viewers, its door state what
// kestrel-sysop list shows. The error when the socket cannot be made; the
// node then runs without one.
linuxhost::SysStatus startMonitor(int sysopDirFd, const Host& host);

// The node's terminal as the door sees it: the local one (which may be
// absent) plus the attached viewers. Keys come from either; the picture goes
// to both. Present while the local terminal is, or a viewer is attached.
std::unique_ptr<Terminal> monitoredTerminal(std::unique_ptr<Terminal> local);

// The shell: in the viewer whose key started it when a viewer's key was the
// last one, else `local`.
struct MonitoredShell final : Shell {
    Shell* local = nullptr;
    int run(const std::string& program, const std::vector<std::string>& args) override;
};

// Removes the socket (the program ends).
void stopMonitor();

// Viewers attached now.
int monitorViewers();
// The last key the door took came from an attached viewer (the sysop at
// kestrel-sysop), not from the local terminal. Every viewer's peer
// credentials were checked when it connected (the node's own user or root),
// so a true answer means the key came from a checked viewer.
bool lastKeyFromViewer();

} // namespace kestrel::host::monitor
