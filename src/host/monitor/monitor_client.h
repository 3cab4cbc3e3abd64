// The sysop's end of a node's monitor socket (see monitor_wire.h): asking a
// node for its info line, and a viewer's link that the host's poll reads.
// Every connection is checked to end at a process of the folder's owner
// (SO_PEERCRED): a node of anybody else is not talked to.
#pragma once

#include "host/linux/poller.h"
#include "host/monitor/monitor_wire.h"

#include <string>

namespace kestrel::host::monitor {

enum class NodeAnswer {
    answered,
    busy,    // it takes no connection now, or did not answer in time
    gone,    // it ended meanwhile
    foreign, // its peer is not the folder's owner
    failed,  // anything else; see `why`
};

// The info line of the node on socket `name` in the folder open as `dirFd`,
// waiting `timeoutMs` at most; `why` says what went wrong otherwise.
NodeAnswer askNodeInfo(int dirFd, const std::string& name, wire::NodeInfoLine& info,
                       std::string& why, int timeoutMs = 1000);

// An attached viewer's connection: what the node sent waits in `in`.
struct MonitorLink final : linuxhost::Pollable {
    int fd = -1;
    std::string in;
    bool ended = false; // the node closed the connection (or it failed)

    // Connects, checks the peer, attaches and reads the node's info line (two
    // seconds at most); `why` says what went wrong otherwise.
    bool attach(int dirFd, const std::string& name, wire::NodeInfoLine& info, std::string& why);
    // Sends bytes to the node, waiting for room if need be; false when gone.
    bool send(const std::string& bytes);
    void close();
    ~MonitorLink() override { close(); }

    int pollFd() const override { return ended ? -1 : fd; }
    short pollEvents() const override;
    void onReady(short revents) override;
};

} // namespace kestrel::host::monitor
