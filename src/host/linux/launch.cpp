#include "host/linux/launch.h"

#include "host/linux/fd.h"
#include "host/linux/files.h"
#include "host/linux/process_start.h"
#include "host/linux/tty_modes.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

using namespace codec;

FdKind kindOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return FdKind::closed;
    if (S_ISSOCK(st.st_mode)) return FdKind::socket;
    if (S_ISFIFO(st.st_mode)) return FdKind::pipe;
    if (::isatty(fd)) return FdKind::terminal;
    // /dev/null is character device 1,3: what a board leaves on standard
    // input when it hands the caller's socket over as another descriptor.
    if (S_ISCHR(st.st_mode) && ::major(st.st_rdev) == 1 && ::minor(st.st_rdev) == 3)
        return FdKind::nullDevice;
    return FdKind::other;
}

// For a terminal the inode stays 0, so only the device number counts in a comparison; for the rest
// both do. Two unknown identities compare equal, so look at `known` before trusting a match.
DeviceId deviceOf(int fd) {
    DeviceId id;
    // A terminal opened through /dev/tty is the same device as the pty it
    // stands for: the kernel names the real one.
    unsigned int tty = 0;
    if (::isatty(fd) && ::ioctl(fd, TIOCGDEV, &tty) == 0) {
        id.device = static_cast<dev_t>(tty);
        id.known = true;
        return id;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.known = true;
    return id;
}

namespace {

bool connectedStream(int fd) {
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    // A listening socket (one package passes its own along) has no peer.
    return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0;
}

std::string wiringText(const LineWiring& w) {
    switch (w.kind) {
    case LineKind::stdio: return "--line=stdio";
    case LineKind::fd: return "--line=fd:" + std::to_string(w.fd);
    case LineKind::tty: return "--line=tty:" + w.path;
    case LineKind::tcp: return "--line=tcp:" + w.path + ":" + std::to_string(w.port);
    default: return "the line";
    }
}

} // namespace

StartDescriptors surveyDescriptors() {
    StartDescriptors s;
    // A descriptor found closed holds /dev/null by now: still closed here.
    s.in = closedAtStart(0) ? FdKind::closed : kindOf(0);
    s.out = closedAtStart(1) ? FdKind::closed : kindOf(1);
    if (s.in != FdKind::closed) s.inDevice = deviceOf(0);
    if (s.in == FdKind::terminal) {
        int flags = ::fcntl(0, F_GETFL);
        s.stdioTerminal = flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
        s.leadsTerminal = s.stdioTerminal && s.out == FdKind::terminal &&
                          deviceOf(1) == s.inDevice && ::getsid(0) == ::getpid();
    }
    (void)forEachEntry("/proc/self/fd", [&s](const char* name, int own) {
        char* end = nullptr;
        long fd = std::strtol(name, &end, 10);
        if (end == name || *end != '\0' || fd <= 2 || fd == own) return;
        Inherited h;
        h.fd = static_cast<int>(fd);
        h.kind = kindOf(h.fd);
        h.connectedStream = h.kind == FdKind::socket && connectedStream(h.fd);
        s.above.push_back(h);
    });
    return s;
}

DeviceId terminalCandidate(const StartDescriptors& start) {
    if (start.stdioTerminal) return start.inDevice;
    Fd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty) return {};
    return ::isatty(tty.get()) ? deviceOf(tty.get()) : DeviceId{};
}

// Checks the number against the survey, not the live table, so a descriptor opened later under
// that number is refused.
bool usableHandle(const StartDescriptors& start, int fd) {
    if (fd <= 2) return false;
    for (const Inherited& h : start.above)
        if (h.fd == fd) return h.kind == FdKind::socket || h.kind == FdKind::terminal;
    return false;
}

namespace {

// A session the kit logs on itself on a pty a board made for the door: the
// board's caller is on that pty, so it is served as the caller's line.
bool boardsPtyForKitLogon(const Options& options, const StartDescriptors& start, bool kitLogon) {
    return kitLogon && options.line.kind == LineKind::automatic &&
           options.console == ConsoleMode::automatic && start.leadsTerminal;
}

} // namespace

Screen chooseScreen(const Options& options, const StartDescriptors& start, bool kitLogon,
                    DeviceId terminal, DeviceId lineDevice, std::string& note) {
    const LineKind kind = options.line.kind;
    if (options.console == ConsoleMode::none || !terminal.known) return Screen::none;
    if (options.console == ConsoleMode::tty) return Screen::terminal;
    // No caller at all: whatever the session, the terminal is the sysop's.
    if (kind == LineKind::none) return Screen::terminal;
    if (boardsPtyForKitLogon(options, start, kitLogon)) {
        note = "started on a pty a board made for the door, but KESTREL.CTL names no board (or a "
               "local one) or a local logon switch was given: the pty is served as the caller's "
               "line; set BBSTYPE to the board's drop file (DOOR32, DOORSYS, DORINFO, ...)";
        return Screen::none;
    }
    const bool named = kind == LineKind::fd || kind == LineKind::tty || kind == LineKind::tcp;
    if (!kitLogon && !named) return Screen::none;
    // The sysop at a terminal: a local session, or the caller's line named.
    bool shared = kind != LineKind::automatic && lineDevice.known && lineDevice == terminal;
    if (shared) {
        note =
            "the terminal is the caller's line (" + wiringText(options.line) + "): no local screen";
        return Screen::none;
    }
    return Screen::terminal;
}

LaunchChoice chooseLaunch(const Options& options, const StartDescriptors& start,
                          const SessionFacts& facts, bool handleUsable, DeviceId terminal,
                          DeviceId lineDevice) {
    LaunchChoice c;
    c.line = options.line;
    const bool consoleTty = options.console == ConsoleMode::tty;
    const LineKind kind = options.line.kind;

    if (kind == LineKind::automatic) {
        if (boardsPtyForKitLogon(options, start, facts.kitLogon)) {
            c.line.kind = LineKind::stdio;
        } else if (facts.kitLogon) {
            c.line.kind = LineKind::none; // no caller
        } else if (handleUsable && !start.leadsTerminal) {
            // A pty the board made for the door is the caller's line even
            // when the drop file names a socket too: that board reads the
            // socket itself and relays it to the pty.
            c.line.kind = LineKind::fd;
            c.line.fd = facts.callerHandle;
        } else if (start.in == FdKind::terminal) {
            // A board's pty; the terminal the sysop asked for is never a line.
            c.line.kind = consoleTty ? LineKind::none : LineKind::stdio;
        } else if (start.in == FdKind::socket || start.in == FdKind::pipe ||
                   start.in == FdKind::other) {
            c.line.kind = LineKind::stdio;
        } else {
            std::vector<int> sockets;
            for (const Inherited& h : start.above)
                if (h.connectedStream) sockets.push_back(h.fd);
            if (sockets.size() == 1) {
                c.line.kind = LineKind::fd;
                c.line.fd = sockets.front();
            } else if (sockets.empty()) {
                c.error = "no caller's line: standard input is " +
                          std::string(start.in == FdKind::closed ? "closed" : "/dev/null") +
                          " and no connected socket was inherited (name it with --line=fd:N)";
            } else {
                std::string list;
                for (int fd : sockets)
                    list += (list.empty() ? "" : ", ") + std::to_string(fd);
                c.error = "more than one connected socket inherited (descriptors " + list +
                          "): name the caller's with --line=fd:N";
            }
        }
        // The caller would never see a byte: no line at all.
        if (c.line.kind == LineKind::stdio && start.out == FdKind::closed) {
            c.line.kind = LineKind::none;
            c.error = "no caller's line: standard output is closed and no other line was found "
                      "(name it with --line=fd:N)";
        }
    }
    c.screen = chooseScreen(options, start, facts.kitLogon, terminal, lineDevice, c.note);
    return c;
}

// Standard input as a board's pty: raw at once, before the rule has chosen,
// so that the caller's keys typed ahead are neither echoed by the pty nor
// turned into signals; given back if the terminal turns out to be the sysop's.
// Only a pty made for the door: forkpty and node-pty start it as the leader
// of a session of its own. A terminal the door merely inherited (a board
// started from a shell, a sysop's job) is left as it is until the rule says.
void holdPossibleLine(const Options& options, const StartDescriptors& start) {
    if (!start.leadsTerminal || options.line.kind != LineKind::automatic ||
        options.console == ConsoleMode::tty)
        return;
    termios t{};
    if (::tcgetattr(0, &t) != 0) return;
    keepTtyMode(0);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(0, TCSANOW, &t);
}

DeviceId deviceOfLine(const LineWiring& w) {
    switch (w.kind) {
    case LineKind::stdio: return deviceOf(0);
    case LineKind::fd: return deviceOf(w.fd);
    case LineKind::tty: {
        Fd device(::open(w.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!device) return {};
        return deviceOf(device.get());
    }
    default: return {};
    }
}

} // namespace kestrel::host::linuxhost
