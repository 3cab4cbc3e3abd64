// The sysop's end of a node's monitor socket (the messages:
// host/codec/monitor_protocol.h): asking a node for its info line, and a
// viewer's link that the host's poll reads.
// Every connection is checked to end at a process of the folder's owner
// (SO_PEERCRED): a node of anybody else is not talked to.
#pragma once

#include "host/codec/monitor_protocol.h"
#include "host/linux/fd.h"
#include "host/linux/poller.h"
#include "host/linux/sys_result.h"

#include <cstdint>
#include <string>

namespace kestrel::host::monitor {

namespace wire = codec::wire;

enum class NodeAnswer {
    answered,
    busy,    // it takes no connection now, or did not answer in time
    gone,    // it ended meanwhile
    foreign, // its peer is not the folder's owner
    failed,  // anything else (another protocol version among them); see `why`
};

// The info line of the node on socket `name` in the folder open as `dirFd`,
// waiting `timeoutMs` at most; `why` says what went wrong otherwise.
NodeAnswer askNodeInfo(int dirFd, const std::string& name, wire::NodeInfoLine& info,
                       std::string& why, int timeoutMs = 1000);

// An attached viewer's connection: what the node sent waits in `in`, to be
// taken with `next`.
struct MonitorLink final : linuxhost::Pollable {
    linuxhost::Fd fd;
    std::string in;
    bool ended = false; // the node closed the connection (or it failed)

    // Connects, checks the peer, exchanges versions, attaches and reads the
    // node's info line (two seconds at most); the error's text says what
    // went wrong otherwise.
    linuxhost::SysStatus attach(int dirFd, const std::string& name, wire::NodeInfoLine& info);
    // The next whole message the node sent: `more` while it has not all
    // come, `bad` when the node says what no node of this version says.
    wire::Take next(wire::NodeMessage& message);
    // Sends a key word or the end of the sysop's shell to the node, waiting
    // for room if need be; false when gone.
    bool sendKey(std::uint16_t keyWord) { return send(wire::encodeKey(keyWord)); }
    bool sendShellDone() { return send(wire::encodeShellDone()); }
    void close();
    ~MonitorLink() override { close(); }

    int pollFd() const override { return ended ? -1 : fd.get(); }
    short pollEvents() const override;
    void onReady(short revents) override;

private:
    bool send(const std::string& bytes);
};

} // namespace kestrel::host::monitor
