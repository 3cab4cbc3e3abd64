// kestrel-sysop's commands. Each returns the process exit code (0 done,
// 1 failed) and writes its messages, prefixed with the program's name, to
// standard error; what the sysop asked to see goes to standard output.
#pragma once

#include "host/linux/availability.h"
#include "host/linux/monitor_wire.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel::sysop {

constexpr const char* programName = "kestrel-sysop";

// Sets or clears the availability of every node in `doorDir`.
int setAvailability(const std::string& doorDir, host::linuxhost::Availability state);
int showAvailability(const std::string& doorDir);

// One running node, as its socket answered.
struct RunningNode {
    std::string socketName;
    host::linuxhost::wire::NodeInfoLine info;
};
// The nodes of the folder open as `dirFd` that answer, in process order.
std::vector<RunningNode> runningNodes(int dirFd);
// The list as kestrel-sysop list prints it.
std::string formatNodeList(const std::vector<RunningNode>& nodes);
int listNodes(const std::string& doorDir);

int attachNode(const std::string& doorDir, int node);

// The door directory's private folder for a command; -1 after a message.
int openFolder(const std::string& doorDir, bool create);

} // namespace kestrel::sysop
