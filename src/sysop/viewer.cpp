// kestrel-sysop attach: the node's screen in the sysop's terminal, drawn by
// the same terminal code the node uses for its own local screen, and the
// sysop's keys sent to the node as its local keys.
#include "host/codec/monitor_protocol.h"
#include "host/linux/clock.h"
#include "host/linux/poller.h"
#include "host/linux/shell.h"
#include "host/linux/signals.h"
#include "host/linux/terminal.h"
#include "host/monitor/monitor_client.h"
#include "host/monitor/sysop_dir.h"
#include "sysop/commands.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace kestrel::sysop {

namespace linuxhost = host::linuxhost;
namespace monitor = host::monitor;
namespace wire = host::codec::wire;

namespace {

// Ctrl-]: the telnet client's escape, a key no door function uses.
constexpr std::uint8_t detachKey = 0x1D;
// The hint at the top right of the picture for the first seconds.
constexpr std::uint64_t hintMs = 4000;
constexpr const char* hintText = " Ctrl-] detaches ";
constexpr std::uint8_t hintAttribute = 0x70; // black on light grey

// Set by the terminate and hang-up callbacks from attachNode() and read at the top of each pass of
// run(). This type may be written even from inside a signal handler.
volatile std::sig_atomic_t quit = 0;

std::uint64_t nowMs() {
    static linuxhost::LinuxClock clock;
    return clock.monotonicMs();
}

// The node to attach to: number `node`, or process `pid` when `node` is 0.
// Empty after a message when there is none, it is not one, or it could not
// be told.
std::string findNode(int dirFd, const std::string& doorDir, int node, int pid,
                     wire::NodeInfoLine& info) {
    std::vector<RunningNode> nodes = runningNodes(dirFd);
    std::vector<const RunningNode*> found;
    std::vector<const RunningNode*> unread;
    for (const RunningNode& n : nodes) {
        if (n.answer != monitor::NodeAnswer::answered) {
            if (pid == 0 || n.pid == pid) unread.push_back(&n);
            continue;
        }
        if (node != 0 ? n.info.node == node : n.pid == pid) found.push_back(&n);
    }
    const std::string what =
        node != 0 ? "node " + std::to_string(node) : "no node with PID " + std::to_string(pid);
    const std::string folder = doorDir + "/" + monitor::sysopDirName + "/";
    if (found.size() == 1) {
        info = found[0]->info;
        return found[0]->socketName;
    }
    if (found.size() > 1) {
        std::cerr << programName << ": " << found.size() << " processes run as node " << node
                  << " in " << doorDir << " (PIDs";
        for (const RunningNode* n : found)
            std::cerr << " " << n->pid;
        std::cerr << "): attach pid:PID to pick one\n";
        return "";
    }
    if (!unread.empty()) {
        // Not found among the nodes that answered; one that did not may be it.
        for (const RunningNode* n : unread)
            std::cerr << programName << ": " << folder << n->socketName << ": " << n->why << "\n";
        std::cerr << programName << ": cannot tell whether "
                  << (node != 0 ? what : "PID " + std::to_string(pid))
                  << " is running: " << unread.size() << (unread.size() == 1 ? " node" : " nodes")
                  << " did not answer\n";
        return "";
    }
    if (node != 0)
        std::cerr << programName << ": node " << node << " is not running in " << doorDir << "\n";
    else
        std::cerr << programName << ": " << what << " is running in " << doorDir << "\n";
    return "";
}

struct Viewer {
    int dirFd = -1;
    monitor::MonitorLink link;
    std::unique_ptr<host::Terminal> terminal;
    linuxhost::LinuxShell shell;
    wire::ScreenFrame frame; // the node's picture as it came last
    // The last seen value of scrollToggle(). A difference from it counts as one press.
    bool toggle = false;
    std::uint64_t attachedMs = 0;
    bool hintShown = false;

    // The node's picture on the terminal's page: a narrower one padded with
    // blanks, a wider one cut at the page's edge.
    std::vector<std::uint8_t> page() const {
        constexpr std::size_t pageBytes = host::showColumns * 2;
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(frame.rows) * pageBytes);
        auto rowBytes = static_cast<std::size_t>(frame.columns) * 2;
        for (std::size_t r = 0; r < static_cast<std::size_t>(frame.rows); ++r) {
            std::uint8_t* to = picture.data() + r * pageBytes;
            for (std::size_t i = 0; i < pageBytes; i += 2) {
                to[i] = ' ';
                to[i + 1] = 0x07;
            }
            std::copy_n(frame.cells.begin() + static_cast<std::ptrdiff_t>(r * rowBytes),
                        std::min(rowBytes, pageBytes), to);
        }
        return picture;
    }

    void draw() {
        if (frame.rows == 0) return;
        std::vector<std::uint8_t> picture = page();
        hintShown = nowMs() - attachedMs < hintMs;
        if (hintShown) {
            std::size_t len = std::strlen(hintText);
            std::size_t at = (host::showColumns - len) * 2;
            for (std::size_t i = 0; i < len; ++i) {
                picture[at + 2 * i] = static_cast<std::uint8_t>(hintText[i]);
                picture[at + 2 * i + 1] = hintAttribute;
            }
        }
        terminal->show(picture.data(), frame.rows, frame.cursor, true);
    }

    // Takes the messages that have arrived; false when the node has ended
    // or says what no node says.
    bool takeFrames() {
        bool drawn = false;
        wire::NodeMessage m;
        for (;;) {
            wire::Take taken = link.next(m);
            if (taken == wire::Take::more) break;
            if (taken == wire::Take::bad) return false; // not a node speaking
            switch (m.kind) {
            case wire::NodeMessage::Kind::screen:
                frame = std::move(m.screen);
                drawn = true;
                break;
            case wire::NodeMessage::Kind::bell: terminal->bell(); break;
            case wire::NodeMessage::Kind::shell: runShell(); break;
            default: return false; // a hello or an info line only come first
            }
        }
        if (drawn) draw();
        return true;
    }

    // ALT-D from this viewer: the sysop's own shell in this terminal, while
    // the node waits.
    void runShell() {
        const char* sh = std::getenv("SHELL");
        std::string program = sh != nullptr && *sh != '\0' ? sh : "/bin/sh";
        std::cerr << "\r\n";
        // A node that ends meanwhile (its caller hung up) ends the shell.
        shell.hangUpFd = link.fd.get();
        shell.run(program, {});
        shell.hangUpFd = -1;
        link.sendShellDone();
        draw();
    }

    // F12: the shared availability becomes the opposite of what the node
    // shows now.
    void toggleAvailability() {
        bool on = (frame.flags & wire::flagScrollLock) != 0;
        if (!monitor::writeAvailability(dirFd, on ? monitor::Availability::off
                                                  : monitor::Availability::on))
            terminal->bell();
    }

    enum class End { detached, nodeEnded, signalled };

    End run() {
        attachedMs = nowMs();
        for (;;) {
            if (quit) return End::signalled;
            if (!takeFrames() || link.ended) return End::nodeEnded;
            while (auto key = terminal->readKey()) {
                if ((*key & 0xFF) == detachKey) return End::detached;
                link.sendKey(*key);
            }
            if (terminal->scrollToggle() != toggle) {
                toggle = terminal->scrollToggle();
                toggleAvailability();
            }
            if (hintShown && nowMs() - attachedMs >= hintMs) draw();
            linuxhost::pollInputs(hintShown ? 200 : 1000);
        }
    }
};

} // namespace

int attachNode(const std::string& doorDir, int node, int pid) {
    std::optional<linuxhost::Fd> dir = openFolder(doorDir, false, true);
    if (!dir) return 1;
    if (!dir->valid()) {
        // No node has ever run here: no folder, no socket.
        if (node != 0)
            std::cerr << programName << ": node " << node << " is not running in " << doorDir
                      << "\n";
        else
            std::cerr << programName << ": no node with PID " << pid << " is running in " << doorDir
                      << "\n";
        return 1;
    }
    wire::NodeInfoLine info;
    std::string name = findNode(dir->get(), doorDir, node, pid, info);
    if (name.empty()) return 1;
    if (node == 0) node = info.node;
    Viewer v;
    v.dirFd = dir->get();
    if (linuxhost::SysStatus attached = v.link.attach(dir->get(), name, info); !attached) {
        std::cerr << programName << ": node " << node << " (" << doorDir << "/"
                  << monitor::sysopDirName << "/" << name << "): " << attached.error().text << "\n";
        return 1;
    }
    v.terminal = linuxhost::makeTerminal(host::codec::ConsoleMode::tty);
    if (!v.terminal->present()) {
        std::cerr << programName << ": attach needs a terminal\n";
        return 1;
    }
    v.shell.terminal = v.terminal.get();
    v.toggle = v.terminal->scrollToggle();
    linuxhost::installSignalHandlers(linuxhost::restoreTerminalNow);
    linuxhost::onTerminate = [](int) { quit = 1; };
    linuxhost::onHangUp = [] { quit = 1; };
    Viewer::End end = v.run();
    v.link.close();
    v.terminal.reset(); // the terminal is given back here
    dir->reset();
    switch (end) {
    case Viewer::End::detached:
        std::cerr << programName << ": detached from node " << node << "\n";
        return 0;
    case Viewer::End::nodeEnded:
        std::cerr << programName << ": node " << node << " has ended\n";
        return 0;
    case Viewer::End::signalled: return 1;
    }
    return 0;
}

} // namespace kestrel::sysop
