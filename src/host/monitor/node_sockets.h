// The node sockets in the door directory's private folder:
// DOOR_DIR/.kestrel/node-PID.sock, each a Unix stream socket of mode 0600
// on which a node serves its monitor (the messages: host/codec/monitor_protocol.h).
#pragma once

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
// stream socket, or -1 with errno set (EAGAIN: the node takes no more
// connections now; ECONNREFUSED: nobody listens there).
int connectNode(int dirFd, const std::string& name);

// The user at the other end of a connected Unix socket (SO_PEERCRED);
// false when it cannot be told.
bool peerUser(int fd, uid_t& uid);
// The peer is user `uid`.
bool peerIsUser(int fd, uid_t uid);

// The process number in a socket's name (0 when it is not a node's name).
int pidOfSocket(const std::string& name);

} // namespace kestrel::host::monitor
