// kestrel-sysop attach: the node's screen in the sysop's terminal, drawn by
// the same terminal code the node uses for its own local screen, and the
// sysop's keys sent to the node as its local keys.
#include "host/linux/clock.h"
#include "host/linux/monitor_client.h"
#include "host/linux/monitor_wire.h"
#include "host/linux/poller.h"
#include "host/linux/shell.h"
#include "host/linux/signals.h"
#include "host/linux/sysop_dir.h"
#include "host/linux/terminal.h"
#include "sysop/commands.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace kestrel::sysop {

namespace linuxhost = host::linuxhost;
namespace wire = host::linuxhost::wire;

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

// The node that answers as number `node`; empty when none does.
std::string findNode(int dirFd, int node, wire::NodeInfoLine& info) {
    std::string found;
    int count = 0;
    for (const RunningNode& n : runningNodes(dirFd)) {
        if (n.info.node != node) continue;
        // Only the first match is kept, but counting goes on so that the message can give the full
        // number.
        if (++count == 1) {
            found = n.socketName;
            info = n.info;
        }
    }
    if (count > 1)
        std::cerr << programName << ": " << count << " processes run as node " << node
                  << "; attaching to the oldest\n";
    return found;
}

// One attached session. Bytes from the node collect in link.in, takeFrames() turns them into the
// picture state below, and draw() paints that state. Keys go the other way through sendKey().
// Everything is driven from the loop in run().
struct Viewer {
    int dirFd = -1;
    linuxhost::MonitorLink link;
    std::unique_ptr<host::Terminal> terminal;
    linuxhost::LinuxShell shell;
    // Cells of the last complete screen frame, character and attribute in turn, without the hint.
    std::vector<std::uint8_t> video;
    // Stays 0 until the first screen frame arrives, and draw() does nothing until then.
    int rows = 0;
    host::CursorState cursor;
    // Taken from the last screen frame only; toggleAvailability() reads the node's shown state
    // from it.
    std::uint8_t flags = 0;
    // The last seen value of scrollToggle(). A difference from it counts as one press.
    bool toggle = false;
    std::uint64_t attachedMs = 0;
    bool hintShown = false;

    void draw() {
        if (rows == 0) return;
        // The hint goes into a copy. video stays as the node sent it, so a later draw() brings
        // back the cells under the hint.
        std::vector<std::uint8_t> picture = video;
        hintShown = nowMs() - attachedMs < hintMs;
        if (hintShown) {
            std::size_t len = std::strlen(hintText);
            // Two bytes a cell, right-aligned in the first row: the hint has 17 characters, so it
            // starts at (80 - 17) * 2 = 126 and its last attribute is byte 159, the end of the
            // row.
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
        // Works through whole frames from the front of the buffer. A frame that is only partly
        // there stays in link.in and is tried again on the next pass.
        std::string& in = link.in;
        std::size_t at = 0;
        bool drawn = false;
        while (at < in.size()) {
            char type = in[at];
            if (type == wire::frameScreen) {
                if (in.size() - at < static_cast<std::size_t>(wire::screenHeaderBytes)) break;
                auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(in[at + i]); };
                int r = byteAt(1);
                // The row count comes from the other side, so its range is checked before it is
                // used for the frame's size.
                if (r < 1 || r > wire::maxScreenRows) return false;
                std::size_t size =
                    static_cast<std::size_t>(wire::screenHeaderBytes + r * wire::bytesPerRow);
                // Nothing of the state changes before the whole frame is there, so rows, cursor
                // and video always belong to the same frame.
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
                // Painting waits until the loop is over: if several screens are queued, only the
                // newest is drawn.
                drawn = true;
            } else if (type == wire::frameBell) {
                terminal->bell();
                ++at;
            } else if (type == wire::frameShell) {
                ++at;
                // The frames already handled leave the buffer before the shell starts, so link.in
                // holds only unread bytes while the shell runs, and reading resumes at 0.
                in.erase(0, at);
                at = 0;
                runShell();
            } else {
                // An unknown type has no known length, so the start of the next frame cannot be
                // found and the session ends.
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
        shell.run(program, {});
        // Sent only after shell.run() has returned, because the node waits until then. The draw()
        // after it repaints the picture over what the shell left on the terminal.
        link.send(std::string(1, wire::frameShellDone));
        draw();
    }

    // A key frame is three bytes: the type, the low byte, then the high byte. Key 0x3B00 goes out
    // as 0x00, 0x3B after the type.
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
        // flags is not changed here. It follows with a later screen frame, so the node's own
        // report remains the source for the next press.
        bool on = (flags & wire::flagScrollLock) != 0;
        std::string error;
        if (!linuxhost::writeAvailability(
                dirFd, on ? linuxhost::Availability::off : linuxhost::Availability::on, error))
            terminal->bell();
    }

    enum class End { detached, nodeEnded, signalled };

    End run() {
        attachedMs = nowMs();
        for (;;) {
            if (quit) return End::signalled;
            // takeFrames() comes first, so that a last picture received before the link ended is
            // still drawn.
            if (!takeFrames() || link.ended) return End::nodeEnded;
            while (auto key = terminal->readKey()) {
                // Only the low byte is compared. The detach key itself is never sent to the node,
                // and keys typed after it are not read here.
                if ((*key & 0xFF) == detachKey) return End::detached;
                sendKey(*key);
            }
            if (terminal->scrollToggle() != toggle) {
                toggle = terminal->scrollToggle();
                toggleAvailability();
            }
            // On a quiet node no frame would cause a repaint, so the expired hint is removed here.
            // draw() clears hintShown, which makes this happen once.
            if (hintShown && nowMs() - attachedMs >= hintMs) draw();
            // The shorter wait while the hint is up lets the expiry check above come round in
            // time.
            linuxhost::pollInputs(hintShown ? 200 : 1000);
        }
    }
};

} // namespace

// The steps build on each other: folder, node, link, terminal, and only then the signal handlers
// and the loop. Detaching and a node that ends both give exit code 0; a signal or a failed step
// gives 1.
int attachNode(const std::string& doorDir, int node) {
    std::string error;
    int dir = linuxhost::openSysopDir(doorDir, false, error);
    if (dir < 0) {
        std::cerr << programName << ": node " << node << " is not running in " << doorDir << " ("
                  << error << ")\n";
        return 1;
    }
    wire::NodeInfoLine info;
    std::string name = findNode(dir, node, info);
    if (name.empty()) {
        std::cerr << programName << ": node " << node << " is not running in " << doorDir << "\n";
        return 1;
    }
    Viewer v;
    v.dirFd = dir;
    if (!v.link.attach(dir, name, info)) {
        std::cerr << programName << ": node " << node << " does not answer\n";
        return 1;
    }
    v.terminal = linuxhost::makeTerminal(host::ConsoleMode::tty);
    if (!v.terminal->present()) {
        std::cerr << programName << ": attach needs a terminal\n";
        return 1;
    }
    v.shell.terminal = v.terminal.get();
    // The present state is the starting point, so that a toggle already on at the start does not
    // count as a press and change the availability.
    v.toggle = v.terminal->scrollToggle();
    linuxhost::installSignalHandlers(linuxhost::restoreTerminalNow);
    linuxhost::onTerminate = [](int) { quit = 1; };
    linuxhost::onHangUp = [] { quit = 1; };
    Viewer::End end = v.run();
    // The link and the terminal are released before the closing message, which then appears on the
    // restored terminal and not in the node's picture.
    v.link.close();
    v.terminal.reset(); // the terminal is given back here
    linuxhost::closeSysopDir(dir);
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
