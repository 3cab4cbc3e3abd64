// The node sockets in the door directory's private folder:
// DOOR_DIR/.kestrel/node-PID.sock, each a Unix stream socket of mode 0600
// on which a node serves its monitor (the messages: host/codec/monitor_protocol.h).
#pragma once

#include "host/linux/fd.h"
#include "host/linux/sys_result.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrel::host::monitor {

constexpr const char* socketPrefix = "node-";
constexpr const char* socketSuffix = ".sock";

// The names of the node sockets in the folder open as `dirFd`, in the order
// of their process numbers. Sockets left by a node that died without its
// clean-up (SIGKILL) refuse connections; they are removed on the way.
std::vector<std::string> nodeSockets(int dirFd);

// Connects to the socket `name` in the folder open as `dirFd`: a blocking
// stream socket, or the error (EAGAIN: the node takes no more connections
// now; ECONNREFUSED: nobody listens there).
linuxhost::SysResult<linuxhost::Fd> connectNode(int dirFd, const std::string& name);

// The user at the other end of a connected Unix socket (SO_PEERCRED), or
// why it cannot be told.
linuxhost::SysResult<uid_t> peerUser(int fd);
// The peer is user `uid`.
bool peerIsUser(int fd, uid_t uid);

// The process number in a socket's name (0 when it is not a node's name).
int pidOfSocket(const std::string& name);

} // namespace kestrel::host::monitor
