// Caller lines on Linux descriptors: standard input and output, an inherited
// descriptor, a serial device. Each line is watched by the host's one poll().
//
// Carrier is lost on end of file, EIO, EPIPE, ECONNRESET, POLLHUP and SIGHUP,
// when a serial device drops DCD, and when output has not moved for
// `stallLimitMs`; writes to a dead line are dropped. No call blocks: output
// waits in the line until the descriptor takes it.
#pragma once

#include "host/codec/options.h"
#include "host/host.h"
#include "host/linux/fd.h"
#include "host/linux/sys_result.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrel::host::linuxhost {

// A line whose far end has taken nothing for this long while output waited
// is treated as hung up.
constexpr std::uint64_t stallLimitMs = 60'000;

// How long --line=tcp: waits for the board's port to answer.
constexpr std::uint32_t tcpConnectMs = 5000;

struct LineSettings {
    codec::TelnetMode telnet = codec::TelnetMode::automatic;
    codec::Charset charset = codec::Charset::cp437;
    // Set a tty raw (given back as found at the end), CLOCAL on, HUPCL off,
    // and follow set rates.
    bool serialDevice = false;
};

// A line on descriptors the program already has: `inFd` to read (-1: none),
// `outFd` to write. The line reopens or duplicates what it needs and never
// changes the flags of the descriptions it was given; it does not close them.
std::unique_ptr<Line> lineOnDescriptors(int inFd, int outFd, const LineSettings& settings);

// Opens the line a wiring names; nullptr for none and auto (which the launch
// rule turns into one of the others first). The error tells why a line could
// not be opened; nothing opened on the way stays open.
SysResult<std::unique_ptr<Line>> openLine(const codec::LineWiring& wiring,
                                          const LineSettings& settings);

// Wires COM1..COM4 of `host`: --comN where given, else `settled` (what --line
// or the launch rule gave); equal wirings share one line. The lines are kept
// in `owned`, those opened before a failing one too.
SysStatus wireLines(Host& host, const codec::Options& options, const codec::LineWiring& settled,
                    std::vector<std::unique_ptr<Line>>& owned);

// A connected TCP socket to HOST:PORT within `timeoutMs` (ETIMEDOUT after
// it). A name that does not resolve fails with code 0, or the errno behind
// the resolver's "System error".
SysResult<Fd> connectTcp(const std::string& host, int port, std::uint32_t timeoutMs);

// True when the descriptor is a TCP socket.
bool isTcpSocket(int fd);
// True when the descriptor's peer is a loopback address.
bool loopbackPeer(int fd);
// A TCP socket whose peer is not a loopback relay: telnet's default.
bool telnetPeer(int fd);

} // namespace kestrel::host::linuxhost
