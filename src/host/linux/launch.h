// Who is on which descriptor. A board starts the door on a pty (forkpty,
// node-pty), on a socket or pipe pair as standard input and output, with the
// caller's socket inherited above 2 and standard input on /dev/null, or names
// a descriptor in its drop file; the sysop starts it from a terminal. The door
// cannot ask who started it: it tells these apart by its descriptors, by the
// line option given and by whether the session is one the kit logs on itself.
// Under a board the caller's device is never the sysop's screen, and no byte
// from the caller's line is ever read as a local key.
#pragma once

#include "host/codec/options.h"
#include "host/host.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrel::host::linuxhost {

enum class FdKind { closed, terminal, socket, pipe, nullDevice, other };

// A device or file as the kernel names it: two descriptors with the same
// identity are the same device.
struct DeviceId {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
    bool operator==(const DeviceId&) const = default;
};

struct Inherited {
    int fd = -1;
    FdKind kind = FdKind::other;
    bool connectedStream = false; // a stream socket with a peer (getpeername answers)
};

// The descriptors the process was started with, looked at before the host
// opens anything of its own.
struct StartDescriptors {
    FdKind in = FdKind::closed, out = FdKind::closed;
    DeviceId inDevice;
    // Standard input is the terminal a sysop or a board's pty gives: a
    // terminal open for reading and writing, standard output the same device.
    bool stdioTerminal = false;
    // That terminal is one a board made for this door: standard output is
    // the same device and the door leads the session on it (forkpty and
    // node-pty start the door as a session leader). A sysop's shell, tmux or
    // a wrapper script that does not exec leads the session instead.
    bool leadsTerminal = false;
    std::vector<Inherited> above; // open descriptors above 2
};

StartDescriptors surveyDescriptors();
FdKind kindOf(int fd);
DeviceId deviceOf(int fd);

enum class Screen { none, terminal };

// What the rule gives: the caller's line (stdio, fd:N or none; a line named
// by an option is kept as it is) and whether the terminal is the sysop's
// screen.
struct LaunchChoice {
    codec::LineWiring line;
    Screen screen = Screen::none;
    std::string note;  // one line for standard error
    std::string error; // no caller's line can be told: exit code 2
};

// The sysop's screen, from what is known before anything is drawn: the
// options, the descriptors, the terminal and whether the session is one the
// kit logs on itself. A note for standard error is added to `note`.
Screen chooseScreen(const codec::Options& options, const StartDescriptors& start, bool kitLogon,
                    DeviceId terminal, DeviceId lineDevice, std::string& note);

// `terminal`: the device the terminal would be (stdin's terminal or the
// controlling terminal; unknown when there is none). `lineDevice`: the device
// of a line named by an option. `handleUsable`: the drop file's descriptor is
// an inherited socket or terminal.
LaunchChoice chooseLaunch(const codec::Options& options, const StartDescriptors& start,
                          const SessionFacts& facts, bool handleUsable, DeviceId terminal,
                          DeviceId lineDevice);

// The device the sysop's terminal would be: standard input when it is a
// terminal open for reading and writing, else the controlling terminal.
DeviceId terminalCandidate(const StartDescriptors& start);

// True when `fd` was open at start and is a socket or a terminal.
bool usableHandle(const StartDescriptors& start, int fd);

// Standard input put in raw mode at once when it is a pty a board made for
// the door and no line is named: the caller's keys typed ahead are neither
// echoed nor turned into signals before the rule has chosen.
void holdPossibleLine(const codec::Options& options, const StartDescriptors& start);

// The device of a line named by an option (unknown for none or automatic).
DeviceId deviceOfLine(const codec::LineWiring& wiring);

} // namespace kestrel::host::linuxhost
