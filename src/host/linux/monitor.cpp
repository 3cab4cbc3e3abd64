#include "host/linux/monitor.h"

#include "host/linux/glyphs.h"
#include "host/linux/monitor_wire.h"
#include "host/linux/poller.h"
#include "host/linux/signals.h"
#include "host/linux/sysop_dir.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kestrel::host::linuxhost {

namespace {

// Keys a viewer sends while this many are still unread are dropped.
constexpr std::size_t keyQueueLimit = 1024;
// A client that has said nothing this long after connecting is closed.
constexpr std::uint64_t requestWaitMs = 2000;
constexpr int listenBacklog = 8;
// Pictures go to viewers at most this often (the local terminal's own rate);
// a change that comes sooner goes with the next one.
constexpr std::uint64_t frameGapMs = 20;

// Milliseconds from a clock that setting the system time does not move; 5 s and 250,000,000 ns
// give 5250. The coarse clock is cheap but advances in steps of some milliseconds, which is enough
// for the limits above.
std::uint64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec / 1'000'000);
}

// A slot goes from free to awaiting on accept, and to viewer on an attach request. An info request
// has no kind of its own, since that client is closed as soon as it is answered.
enum class ClientKind { free, awaiting, viewer };

// One slot of a fixed table. While it is free, fd is -1 and both buffers are empty; the listener
// relies on that, as it fills in just fd, kind and connectedMs when it reuses a slot.
struct Client final : Pollable {
    int index = 0;
    int fd = -1;
    ClientKind kind = ClientKind::free;
    std::uint64_t connectedMs = 0;
    std::string out;         // bytes the socket has not taken yet
    bool wantsFrame = false; // the newest picture is owed
    std::string in;          // part of a message

    int pollFd() const override { return fd; }
    // POLLOUT is asked for just while bytes are waiting. An idle socket is nearly always writable,
    // so asking all the time would make poll() return at once and spin.
    short pollEvents() const override {
        return static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT));
    }
    void onReady(short revents) override;
};

struct Listener final : Pollable {
    int fd = -1;
    int pollFd() const override { return fd; }
    short pollEvents() const override { return POLLIN; }
    void onReady(short revents) override;
};

struct MonitorState {
    int dirFd = -1;
    std::string socketName;
    Listener listener;
    std::array<Client, maxMonitorClients> clients{};
    // Equals the number of slots of kind viewer: attaching raises it and closeClient() lowers it,
    // so both must change together.
    int viewers = 0;
    unsigned refused = 0;
    std::time_t startedAt = 0;
    Indicators* indicators = nullptr;
    std::function<NodeInfo()> infoSource;

    // The picture as the viewers got it last; kept only while one is attached.
    std::vector<std::uint8_t> video;
    int rows = 0;
    CursorState cursor;
    std::uint8_t flags = 0;
    std::uint64_t lastFrameMs = 0;
    bool frameHeldBack = false; // a changed picture came too soon and waits

    // Viewers' keys in order of arrival, without their sender.
    std::deque<std::uint16_t> keys;
    int typist = -1;            // the viewer that sent the last key
    bool lastKeyRemote = false; // the last key the door took came from a viewer
    int shellClient = -1;       // the viewer running the shell for the node
    bool shellDone = false;
};
MonitorState monitor;

// May be called twice on the same client: the second call finds fd at -1 and does nothing. The
// count and the shell wait are settled before kind and fd are reset, because they depend on the
// old values. Keys the client already queued stay in the queue.
void closeClient(Client& c) {
    if (c.fd < 0) return;
    removePollable(&c);
    ::close(c.fd);
    if (c.kind == ClientKind::viewer) --monitor.viewers;
    if (monitor.typist == c.index) monitor.typist = -1;
    // MonitoredShell::run() waits on this flag, so losing the viewer that runs the shell must
    // raise it or the door would wait forever.
    if (monitor.shellClient == c.index) monitor.shellDone = true;
    c.fd = -1;
    c.kind = ClientKind::free;
    c.out.clear();
    c.in.clear();
    c.wantsFrame = false;
}

// The order of these bytes is the wire format. The caller makes sure that a picture has been
// stored, so that video holds `rows` full rows.
std::string screenFrame() {
    std::string f;
    f.reserve(static_cast<std::size_t>(wire::screenHeaderBytes + monitor.rows * wire::bytesPerRow));
    f += wire::frameScreen;
    f += static_cast<char>(monitor.rows);
    f += static_cast<char>(monitor.cursor.column);
    f += static_cast<char>(monitor.cursor.row);
    f += static_cast<char>(monitor.cursor.startLine);
    f += static_cast<char>(monitor.cursor.endLine);
    f += static_cast<char>(monitor.cursor.cellHeight);
    f += static_cast<char>(monitor.flags);
    f.append(reinterpret_cast<const char*>(monitor.video.data()),
             static_cast<std::size_t>(monitor.rows * wire::bytesPerRow));
    return f;
}

// Hands the socket what it takes now; never waits. A viewer whose socket has
// taken everything and who is owed a picture gets the newest one.
void flushClient(Client& c) {
    // A picture is built when the earlier bytes are gone, not when it changes. A slow viewer thus
    // skips the pictures in between, its backlog does not grow with them, and no picture is cut
    // into another message. Clearing wantsFrame first lets the loop end. A failed send closes the
    // client, so callers must check fd before they go on using it.
    for (;;) {
        while (!c.out.empty()) {
            ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            // What is left stays in `out`, and pollEvents() then asks for POLLOUT to resume here.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) {
                closeClient(c);
                return;
            }
            c.out.erase(0, static_cast<std::size_t>(n));
        }
        if (!c.wantsFrame || monitor.rows == 0 || c.kind != ClientKind::viewer) return;
        c.wantsFrame = false;
        c.out = screenFrame();
    }
}

void queue(Client& c, const std::string& bytes) {
    c.out += bytes;
    flushClient(c);
}

std::string infoLine() {
    wire::NodeInfoLine line;
    line.since = monitor.startedAt;
    line.viewers = monitor.viewers;
    // Without a source, or before the session is ready, node, name and minutes keep the defaults
    // of NodeInfoLine.
    if (monitor.infoSource) {
        NodeInfo info = monitor.infoSource();
        if (info.ready) {
            line.node = info.node;
            line.minutesLeft = info.minutesLeft;
            for (char ch : info.name)
                line.name += glyphs::utf8Of(static_cast<std::uint8_t>(ch));
        }
    }
    return wire::formatInfoLine(line);
}

// Handles each complete message in `in` and keeps an unfinished one for the next read. With 4
// bytes that hold one key message and the first byte of another, `at` stops at 3 and one byte
// remains. Handling a message can close the client, which is why the loop tests fd.
void takeMessages(Client& c) {
    std::size_t at = 0;
    while (at < c.in.size() && c.fd >= 0) {
        char type = c.in[at];
        if (c.kind == ClientKind::awaiting) {
            ++at;
            if (type == wire::requestInfo) {
                queue(c, infoLine());
                // An info client is done once the line is out; what the
                // socket did not take at once is not worth waiting for.
                closeClient(c);
                return;
            }
            if (type == wire::requestAttach) {
                c.kind = ClientKind::viewer;
                // Raised before infoLine() is built, so the first viewer to attach reads a count
                // of 1 that includes itself. The info line goes out ahead of the picture owed.
                ++monitor.viewers;
                c.wantsFrame = true;
                queue(c, infoLine());
                continue;
            }
            closeClient(c);
            return;
        }
        if (type == wire::frameKey) {
            // A key is its type byte, then the low and the high byte: 00 3B becomes 0x3B00.
            if (c.in.size() - at < 3) break;
            auto lo = static_cast<std::uint8_t>(c.in[at + 1]);
            auto hi = static_cast<std::uint8_t>(c.in[at + 2]);
            at += 3;
            if (monitor.keys.size() < keyQueueLimit)
                monitor.keys.push_back(static_cast<std::uint16_t>(hi << 8 | lo));
            monitor.typist = c.index;
        } else if (type == wire::frameShellDone) {
            ++at;
            // The same message from a viewer that was not given the shell is ignored.
            if (monitor.shellClient == c.index) monitor.shellDone = true;
        } else {
            closeClient(c); // a client that speaks something else is gone
            return;
        }
    }
    if (c.fd >= 0) c.in.erase(0, at);
}

void Client::onReady(short revents) {
    // Input is read before a hang-up is acted on, so that messages sent just before the client
    // closed still count; the end of the stream then shows as a read of 0 bytes.
    if ((revents & POLLIN) != 0) {
        char buf[512];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            closeClient(*this);
            return;
        }
        if (n > 0) {
            in.append(buf, static_cast<std::size_t>(n));
            takeMessages(*this);
            // takeMessages() may have closed this client, and POLLOUT below would then act on a
            // descriptor of -1.
            if (fd < 0) return;
        }
    } else if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        closeClient(*this);
        return;
    }
    if ((revents & POLLOUT) != 0) flushClient(*this);
}

// Lets in processes of the door's own effective user and of root. The kernel supplies the uid, so
// a client cannot choose what it reports; when it cannot be read, the answer is no.
bool peerAllowed(int fd, uid_t& uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    uid = cred.uid;
    return cred.uid == ::geteuid() || cred.uid == 0;
}

// Runs when a connection is accepted, so that silent clients give up their slots just before one
// is looked for.
void dropStaleRequests() {
    std::uint64_t t = nowMs();
    for (Client& c : monitor.clients)
        if (c.kind == ClientKind::awaiting && t - c.connectedMs > requestWaitMs) closeClient(c);
}

void Listener::onReady(short) {
    // The listening socket does not block, so one wake-up takes every waiting connection and
    // accept4() ends the loop by failing.
    for (;;) {
        int cfd = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (cfd < 0) return;
        uid_t uid = 0;
        if (!peerAllowed(cfd, uid)) {
            ::close(cfd);
            ++monitor.refused;
            std::fprintf(stderr,
                         "kestrel: monitor: refused a connection from uid %u (%u refused so far)\n",
                         static_cast<unsigned>(uid), monitor.refused);
            continue;
        }
        dropStaleRequests();
        Client* slot = nullptr;
        for (Client& c : monitor.clients)
            if (c.kind == ClientKind::free) {
                slot = &c;
                break;
            }
        // With every slot taken the newcomer is closed without an answer; clients already served
        // are not pushed out.
        if (slot == nullptr) {
            ::close(cfd);
            continue;
        }
        slot->fd = cfd;
        slot->kind = ClientKind::awaiting;
        slot->connectedMs = nowMs();
        addPollable(slot);
    }
}

// The door's terminal with the viewers beside the local one.
struct MonitoredTerminal final : Terminal {
    std::unique_ptr<Terminal> local;
    explicit MonitoredTerminal(std::unique_ptr<Terminal> t) : local(std::move(t)) {}

    // A viewer counts as a screen, even where the node has no local terminal.
    bool present() const override { return local->present() || monitor.viewers > 0; }

    // Local keys go first; viewers' keys wait until the local terminal has none. Each key taken
    // records its side, which later decides where a shell opens.
    std::optional<std::uint16_t> readKey() override {
        if (auto k = local->readKey()) {
            monitor.lastKeyRemote = false;
            return k;
        }
        if (monitor.keys.empty()) return std::nullopt;
        std::uint16_t k = monitor.keys.front();
        monitor.keys.pop_front();
        monitor.lastKeyRemote = true;
        return k;
    }

    void show(const std::uint8_t* video, int rows, const CursorState& cursor, bool force) override {
        local->show(video, rows, cursor, force);
        if (monitor.viewers == 0) return;
        if (rows < 1) rows = 1;
        if (rows > wire::maxScreenRows) rows = wire::maxScreenRows;
        std::uint8_t flags = 0;
        if (monitor.indicators != nullptr && monitor.indicators->scrollLock())
            flags |= wire::flagScrollLock;
        auto bytes = static_cast<std::size_t>(rows * wire::bytesPerRow);
        bool changed = rows != monitor.rows || flags != monitor.flags ||
                       cursor.column != monitor.cursor.column || cursor.row != monitor.cursor.row ||
                       cursor.startLine != monitor.cursor.startLine ||
                       cursor.endLine != monitor.cursor.endLine ||
                       std::memcmp(video, monitor.video.data(), bytes) != 0;
        bool owed = false;
        for (const Client& c : monitor.clients)
            owed = owed || (c.kind == ClientKind::viewer && c.wantsFrame);
        if (!changed && !owed) {
            monitor.frameHeldBack = false;
            return;
        }
        std::uint64_t t = nowMs();
        if (changed && !force && t - monitor.lastFrameMs < frameGapMs) {
            monitor.frameHeldBack = true;
            return;
        }
        monitor.frameHeldBack = false;
        if (changed) {
            monitor.lastFrameMs = t;
            monitor.video.assign(video, video + bytes);
            monitor.rows = rows;
            monitor.cursor = cursor;
            monitor.flags = flags;
        }
        for (Client& c : monitor.clients) {
            if (c.kind != ClientKind::viewer) continue;
            if (changed) c.wantsFrame = true;
            flushClient(c);
        }
    }

    void bell() override {
        local->bell();
        if (monitor.viewers == 0) return;
        for (Client& c : monitor.clients)
            if (c.kind == ClientKind::viewer) queue(c, std::string(1, wire::frameBell));
    }

    void suspend() override { local->suspend(); }
    void resume() override { local->resume(); }
    bool scrollToggle() const override { return local->scrollToggle(); }
    void farewell() override { local->farewell(); }

    std::optional<std::uint64_t> redrawDueMs() const override {
        std::optional<std::uint64_t> due = local->redrawDueMs();
        if (monitor.viewers > 0 && monitor.frameHeldBack) {
            // The gap is counted on the coarse clock, which lags the fine one
            // by a few milliseconds at most.
            std::uint64_t frame = monitor.lastFrameMs + frameGapMs + 4;
            if (!due || frame < *due) due = frame;
        }
        return due;
    }
};

// Serves the monitor alone (the door waits for a viewer's shell): the caller
// line and the local terminal are not read meanwhile.
void serveMonitorOnly(int timeoutMs) {
    // These lists are a snapshot for one round. The owners are elements of the static state, so
    // the pointers stay valid even when a handler closes a client.
    std::vector<pollfd> fds;
    std::vector<Pollable*> owners;
    if (monitor.listener.fd >= 0) {
        fds.push_back({monitor.listener.fd, POLLIN, 0});
        owners.push_back(&monitor.listener);
    }
    for (Client& c : monitor.clients)
        if (c.fd >= 0) {
            fds.push_back({c.fd, c.pollEvents(), 0});
            owners.push_back(&c);
        }
    int n = ::poll(fds.data(), fds.size(), timeoutMs);
    // An input handled earlier in this round may have closed another one and
    // handed its slot to a new connection: the old events are not the new one's.
    for (std::size_t i = 0; n > 0 && i < fds.size(); ++i)
        if (fds[i].revents != 0 && owners[i]->pollFd() == fds[i].fd)
            owners[i]->onReady(fds[i].revents);
    // Signals are still acted on in each round, so the program can be ended while a viewer has the
    // shell.
    actOnSignals();
}

} // namespace

void setNodeInfoSource(std::function<NodeInfo()> source) {
    monitor.infoSource = std::move(source);
}

// The folder descriptor is kept and must stay open until stopMonitor(), which unlinks the socket
// through it. On failure listener.fd stays -1, so stopMonitor() has nothing to do.
bool startMonitor(int sysopDirFd, Indicators* indicators, std::string& error) {
    monitor.dirFd = sysopDirFd;
    monitor.indicators = indicators;
    monitor.startedAt = std::time(nullptr);
    for (int i = 0; i < maxMonitorClients; ++i)
        monitor.clients[static_cast<std::size_t>(i)].index = i;
    // Sockets of nodes that were killed go first.
    wire::nodeSockets(sysopDirFd);

    const std::string pid = std::to_string(::getpid());
    const std::string temp = std::string(wire::socketPrefix) + pid + ".new";
    const std::string name = std::string(wire::socketPrefix) + pid + wire::socketSuffix;
    ::unlinkat(sysopDirFd, temp.c_str(), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = pathInDir(sysopDirFd, temp);
    // The path needs room for its closing zero: sun_path holds 108 bytes on Linux, so 107
    // characters fit and 108 do not.
    if (path.size() >= sizeof addr.sun_path) {
        error = "socket path too long";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Only the owner may connect, even if the folder were opened up later.
    mode_t oldMask = ::umask(0177);
    // bind() creates the socket file with mode 0777 less the mask, and 0777 without 0177 is 0600.
    // The mask belongs to the whole process, so it is put back at once.
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(oldMask);
    if (bound != 0 || ::fchmodat(sysopDirFd, temp.c_str(), 0600, 0) != 0 ||
        ::listen(fd, listenBacklog) != 0 ||
        // Visible under its own name only once it listens: a socket there
        // that refuses is known to be dead.
        ::renameat(sysopDirFd, temp.c_str(), sysopDirFd, name.c_str()) != 0) {
        // The message is made first, because the clean-up calls below may change errno.
        error = std::string("monitor socket: ") + std::strerror(errno);
        ::unlinkat(sysopDirFd, temp.c_str(), 0);
        ::close(fd);
        return false;
    }
    monitor.socketName = name;
    monitor.listener.fd = fd;
    addPollable(&monitor.listener);
    return true;
}

std::unique_ptr<Terminal> monitoredTerminal(std::unique_ptr<Terminal> local) {
    return std::make_unique<MonitoredTerminal>(std::move(local));
}

int MonitoredShell::run(const std::string& program, const std::vector<std::string>& args) {
    int viewer = monitor.typist;
    // The last key was local, or its viewer has gone: the shell opens on the local side, or gives
    // -1 if there is none.
    if (!monitor.lastKeyRemote || viewer < 0)
        return local != nullptr ? local->run(program, args) : -1;
    Client& c = monitor.clients[static_cast<std::size_t>(viewer)];
    // Both are set before the request is sent. If sending fails, closeClient() sees this viewer as
    // the shell's and raises shellDone, and the wait below ends at once.
    monitor.shellClient = viewer;
    monitor.shellDone = false;
    queue(c, std::string(1, wire::frameShell));
    // The door waits for the sysop's shell as it waits for a local one; a
    // viewer that goes away ends the wait.
    while (!monitor.shellDone)
        serveMonitorOnly(100);
    monitor.shellClient = -1;
    return 0;
}

void stopMonitor() {
    // Does nothing if the monitor never started or has already stopped. Clients still connected
    // are not closed here.
    if (monitor.listener.fd < 0) return;
    removePollable(&monitor.listener);
    ::close(monitor.listener.fd);
    monitor.listener.fd = -1;
    ::unlinkat(monitor.dirFd, monitor.socketName.c_str(), 0);
}

int monitorViewers() {
    return monitor.viewers;
}

bool lastKeyFromViewer() {
    return monitor.lastKeyRemote && monitor.typist >= 0;
}

} // namespace kestrel::host::linuxhost
