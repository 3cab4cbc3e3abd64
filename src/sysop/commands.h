// kestrel-sysop's commands. Each returns the process exit code (0 done,
// 1 failed) and writes its messages, prefixed with the program's name, to
// standard error; what the sysop asked to see goes to standard output. A
// command that could not look at what it reports fails with the reason and
// the path: it never answers "not set" or "not running" for what it could
// not read.
#pragma once

#include "host/linux/fd.h"
#include "host/monitor/availability.h"
#include "host/monitor/monitor_client.h"
#include "host/monitor/node_sockets.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::sysop {

constexpr const char* programName = "kestrel-sysop";

// Sets or clears the availability of every node in `doorDir`; without
// `force` only in a directory with a KESTREL.CTL (any letter case).
int setAvailability(const std::string& doorDir, host::monitor::Availability state, bool force);
int showAvailability(const std::string& doorDir);

// One node's socket and what it answered.
struct RunningNode {
    std::string socketName;
    int pid = 0;
    host::monitor::NodeAnswer answer = host::monitor::NodeAnswer::answered;
    std::string why; // when not answered
    host::codec::wire::NodeInfoLine info;
    bool sharedNumber = false; // another answering node has its number
};
// The nodes of the folder open as `dirFd` that have not ended, in node
// order (those that did not answer last), duplicates marked.
std::vector<RunningNode> runningNodes(int dirFd);
// The list as kestrel-sysop list prints it.
std::string formatNodeList(const std::vector<RunningNode>& nodes);
int listNodes(const std::string& doorDir);

// `node` 0: the node with process number `pid`.
int attachNode(const std::string& doorDir, int node, int pid);

// The folder of `doorDir` for a command; nothing after a message (the
// reason, the path and for a permission refusal what to do) when it cannot
// be used; an empty descriptor when there is none yet (`absentOk`), else a
// message.
std::optional<host::linuxhost::Fd> openFolder(const std::string& doorDir, bool create,
                                              bool absentOk);

} // namespace kestrel::sysop
