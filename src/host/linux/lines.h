// Caller lines on Linux descriptors: standard input and output, an inherited
// descriptor, a serial device. Each line is watched by the host's one poll().
//
// Carrier is lost on end of file, EIO, EPIPE, ECONNRESET, POLLHUP and SIGHUP,
// when a serial device drops DCD, and when output has not moved for
// `stallLimitMs`; writes to a dead line are dropped. No call blocks: output
// waits in the line until the descriptor takes it.
#pragma once

#include "host/host.h"
#include "host/linux/options.h"

#include <memory>
#include <string>
#include <vector>

namespace kestrel::host::linuxhost {

// A line whose far end has taken nothing for this long while output waited
// is treated as hung up.
constexpr std::uint64_t stallLimitMs = 60'000;

// A line on descriptors the program already has: `inFd` to read (-1: none),
// `outFd` to write. The line reopens or duplicates what it needs and never
// changes the flags of the descriptions it was given; it does not close them.
// `serialDevice`: set a tty raw, CLOCAL on, HUPCL off, and follow set rates.
std::unique_ptr<Line> lineOnDescriptors(int inFd, int outFd, TelnetMode telnet, bool serialDevice);

// Opens the line a wiring names; nullptr for none (and for auto when standard
// input or output is a terminal). `error` tells why a line could not be opened.
std::unique_ptr<Line> openLine(const LineWiring& wiring, TelnetMode telnet, std::string& error);

// Wires COM1..COM4 of `host` as the options say; equal wirings share one line.
// The lines are kept in `owned`. False, with `error`, when one cannot be opened.
bool wireLines(Host& host, const Options& options, std::vector<std::unique_ptr<Line>>& owned,
               std::string& error);

// True when the descriptor is a TCP socket (telnet's default).
bool isTcpSocket(int fd);

} // namespace kestrel::host::linuxhost
