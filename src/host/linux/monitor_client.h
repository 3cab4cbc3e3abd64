// The sysop's end of a node's monitor socket (see monitor_wire.h): asking a
// node for its info line, and a viewer's link that the host's poll reads.
#pragma once

#include "host/linux/monitor_wire.h"
#include "host/linux/poller.h"

#include <string>

namespace kestrel::host::linuxhost {

// The info line of the node on socket `name` in the folder open as `dirFd`;
// false when it does not answer within a second (a stopped node) or refuses.
bool askNodeInfo(int dirFd, const std::string& name, wire::NodeInfoLine& info);

// An attached viewer's connection: what the node sent waits in `in`.
struct MonitorLink final : Pollable {
    int fd = -1;
    std::string in;
    bool ended = false; // the node closed the connection (or it failed)

    // Connects, attaches and reads the node's info line (two seconds at most).
    bool attach(int dirFd, const std::string& name, wire::NodeInfoLine& info);
    // Sends bytes to the node, waiting for room if need be; false when gone.
    bool send(const std::string& bytes);
    void close();
    ~MonitorLink() override { close(); }

    int pollFd() const override { return ended ? -1 : fd; }
    short pollEvents() const override;
    void onReady(short revents) override;
};

} // namespace kestrel::host::linuxhost
