// kestrel-sysop attach: the node's screen in the sysop's terminal, drawn by
// the same terminal code the node uses for its own local screen, and the
// sysop's keys sent to the node as its local keys.
#include "host/linux/clock.h"
#include "host/linux/poller.h"
#include "host/linux/shell.h"
#include "host/linux/signals.h"
#include "host/linux/terminal.h"
#include "host/monitor/monitor_client.h"
#include "host/monitor/monitor_wire.h"
#include "host/monitor/sysop_dir.h"
#include "sysop/commands.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace kestrel::sysop {

namespace linuxhost = host::linuxhost;
namespace monitor = host::monitor;
namespace wire = host::monitor::wire;

namespace {

// Ctrl-]: the telnet client's escape, a key no door function uses.
constexpr std::uint8_t detachKey = 0x1D;
// The hint at the top right of the picture for the first seconds.
constexpr std::uint64_t hintMs = 4000;
constexpr const char* hintText = " Ctrl-] detaches ";
constexpr std::uint8_t hintAttribute = 0x70; // black on light grey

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
    std::vector<std::uint8_t> video;
    int rows = 0;
    host::CursorState cursor;
    std::uint8_t flags = 0;
    bool toggle = false;
    std::uint64_t attachedMs = 0;
    bool hintShown = false;

    void draw() {
        if (rows == 0) return;
        std::vector<std::uint8_t> picture = video;
        hintShown = nowMs() - attachedMs < hintMs;
        if (hintShown) {
            std::size_t len = std::strlen(hintText);
            std::size_t at = (80 - len) * 2;
            for (std::size_t i = 0; i < len; ++i) {
                picture[at + 2 * i] = static_cast<std::uint8_t>(hintText[i]);
                picture[at + 2 * i + 1] = hintAttribute;
            }
        }
        terminal->show(picture.data(), rows, cursor, true);
    }

    // Takes the frames that have arrived; false when the node has ended.
    bool takeFrames() {
        std::string& in = link.in;
        std::size_t at = 0;
        bool drawn = false;
        while (at < in.size()) {
            char type = in[at];
            if (type == wire::frameScreen) {
                if (in.size() - at < static_cast<std::size_t>(wire::screenHeaderBytes)) break;
                auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(in[at + i]); };
                int r = byteAt(1);
                if (r < 1 || r > wire::maxScreenRows) return false;
                std::size_t size =
                    static_cast<std::size_t>(wire::screenHeaderBytes + r * wire::bytesPerRow);
                if (in.size() - at < size) break;
                rows = r;
                cursor.column = byteAt(2);
                cursor.row = byteAt(3);
                cursor.startLine = byteAt(4);
                cursor.endLine = byteAt(5);
                cursor.cellHeight = byteAt(6);
                flags = byteAt(7);
                const auto* cells =
                    reinterpret_cast<const std::uint8_t*>(in.data() + at + wire::screenHeaderBytes);
                video.assign(cells, cells + r * wire::bytesPerRow);
                at += size;
                drawn = true;
            } else if (type == wire::frameBell) {
                terminal->bell();
                ++at;
            } else if (type == wire::frameShell) {
                ++at;
                in.erase(0, at);
                at = 0;
                runShell();
            } else {
                return false; // not a node speaking
            }
        }
        in.erase(0, at);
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
        shell.hangUpFd = link.fd;
        shell.run(program, {});
        shell.hangUpFd = -1;
        link.send(std::string(1, wire::frameShellDone));
        draw();
    }

    void sendKey(std::uint16_t key) {
        std::string m;
        m += wire::frameKey;
        m += static_cast<char>(key & 0xFF);
        m += static_cast<char>(key >> 8);
        link.send(m);
    }

    // F12: the shared availability becomes the opposite of what the node
    // shows now.
    void toggleAvailability() {
        bool on = (flags & wire::flagScrollLock) != 0;
        std::string error;
        if (!monitor::writeAvailability(
                dirFd, on ? monitor::Availability::off : monitor::Availability::on, error))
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
                sendKey(*key);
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
    int dir = openFolder(doorDir, false, true);
    if (dir == -1) return 1;
    if (dir == -2) {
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
    std::string name = findNode(dir, doorDir, node, pid, info);
    if (name.empty()) {
        monitor::closeSysopDir(dir);
        return 1;
    }
    if (node == 0) node = info.node;
    Viewer v;
    v.dirFd = dir;
    std::string why;
    if (!v.link.attach(dir, name, info, why)) {
        std::cerr << programName << ": node " << node << " (" << doorDir << "/"
                  << monitor::sysopDirName << "/" << name << "): " << why << "\n";
        monitor::closeSysopDir(dir);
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
    monitor::closeSysopDir(dir);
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
