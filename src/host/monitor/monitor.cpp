#include "host/monitor/monitor.h"

#include "host/codec/glyphs.h"
#include "host/codec/monitor_protocol.h"
#include "host/linux/fd.h"
#include "host/linux/poller.h"
#include "host/linux/signals.h"
#include "host/linux/stderr_report.h"
#include "host/monitor/node_sockets.h"
#include "host/monitor/sysop_dir.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <new>
#include <poll.h>
#include <span>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kestrel::host::monitor {

using namespace codec;
using namespace linuxhost;

namespace {

// The door's picture as the terminal takes it (see Terminal::show).
constexpr int screenColumns = showColumns;
constexpr int bytesPerRow = screenColumns * 2;

constexpr std::size_t keyQueueLimit = 1024;
// A client that has not made its request this long after connecting is
// closed: a slot can be held for a second at most.
constexpr std::uint64_t requestWaitMs = 1000;
// Room for clients still to make their request beside a full set of viewers;
// when every slot is taken, a newcomer takes the slot of the client that has
// waited longest without a request.
constexpr int spareClients = 4;
constexpr int clientSlots = maxMonitorClients + spareClients;
constexpr int listenBacklog = 8;
// Other nodes asked, once this node knows its number, whether they run with
// it too; an answer later than this is not waited for.
constexpr int maxNumberProbes = 16;
constexpr std::uint64_t probeWaitMs = 2000;
// Pictures go to viewers at most this often (the local terminal's own rate);
// a change that comes sooner goes with the next one.
constexpr std::uint64_t frameGapMs = 20;

std::uint64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec / 1'000'000);
}

enum class ClientKind { free, awaiting, viewer };

struct Client final : Pollable {
    int index = 0;
    Fd fd;
    ClientKind kind = ClientKind::free;
    std::uint64_t connectedMs = 0;
    std::string out;         // bytes the socket has not taken yet
    bool wantsFrame = false; // the newest picture is owed
    std::string in;          // part of a message

    int pollFd() const override { return fd.get(); }
    short pollEvents() const override {
        return static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT));
    }
    void onReady(short revents) override;
};

struct Listener final : Pollable {
    Fd fd;
    int pollFd() const override { return fd.get(); }
    short pollEvents() const override { return POLLIN; }
    void onReady(short revents) override;
};

// Another node's socket, asked for its info line without waiting on it.
struct NumberProbe final : Pollable {
    Fd fd;
    std::string name;
    std::string in;
    std::uint64_t sentMs = 0;
    int pollFd() const override { return fd.get(); }
    short pollEvents() const override { return POLLIN; }
    void onReady(short revents) override;
    void close() {
        if (!fd) return;
        removePollable(this);
        fd.reset();
    }
};

// Pages of its own for what a node holds only for a while (the client slots
// and the probes, some kilobytes): unmapped whole when let go, where the heap
// would keep for good the highest pages it ever reached.
template <typename T> struct UnmapPages {
    void operator()(T* p) const {
        p->~T();
        ::munmap(p, sizeof(T));
    }
};
template <typename T> using OwnPages = std::unique_ptr<T, UnmapPages<T>>;
template <typename T> OwnPages<T> makeOnOwnPages() {
    void* m =
        ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    return OwnPages<T>(new (m) T());
}

struct MonitorState {
    int dirFd = -1;
    std::string socketName;
    Listener listener;
    // The client slots and the probes of other nodes are made when first
    // needed and let go when none is in use (see releaseIdleSlots): a node
    // that no one connects to holds neither.
    OwnPages<std::array<Client, clientSlots>> clients;
    int viewers = 0;
    unsigned refused = 0;
    std::time_t startedAt = 0;
    Indicators* indicators = nullptr;
    const Host* host = nullptr;

    // The picture as the viewers got it last; kept only while one is attached.
    std::vector<std::uint8_t> video;
    int rows = 0;
    CursorState cursor;
    std::uint8_t flags = 0;
    std::uint64_t lastFrameMs = 0;
    // Where the door's picture is, as its last show() gave it: a viewer who
    // attaches gets it from there at once, whatever the door does meanwhile.
    const std::uint8_t* doorVideo = nullptr;
    int doorRows = 0;
    CursorState doorCursor;

    bool numberChecked = false;
    int ownNumber = 0;
    OwnPages<std::array<NumberProbe, maxNumberProbes>> probes;
    bool frameHeldBack = false; // a changed picture came too soon and waits

    std::deque<std::uint16_t> keys;
    int typist = -1;            // the viewer that sent the last key
    bool lastKeyRemote = false; // the last key the door took came from a viewer
    int shellClient = -1;       // the viewer running the shell for the node
    bool shellDone = false;
};
MonitorState served;

std::span<Client> clientSlotsMade() {
    return served.clients ? std::span<Client>(*served.clients) : std::span<Client>();
}
std::span<NumberProbe> probesMade() {
    return served.probes ? std::span<NumberProbe>(*served.probes) : std::span<NumberProbe>();
}

void closeClient(Client& c) {
    if (!c.fd) return;
    removePollable(&c);
    c.fd.reset();
    if (c.kind == ClientKind::viewer) --served.viewers;
    if (served.typist == c.index) served.typist = -1;
    if (served.shellClient == c.index) served.shellDone = true;
    c.kind = ClientKind::free;
    c.out.clear();
    c.in.clear();
    c.wantsFrame = false;
}

std::string screenFrame() {
    return wire::encodeScreen(served.video.data(), screenColumns, served.rows, served.cursor,
                              served.flags);
}

// Hands the socket what it takes now; never waits. A viewer whose socket has
// taken everything and who is owed a picture gets the newest one.
void flushClient(Client& c) {
    for (;;) {
        while (!c.out.empty()) {
            ssize_t n = ::send(c.fd.get(), c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) {
                closeClient(c);
                return;
            }
            c.out.erase(0, static_cast<std::size_t>(n));
        }
        if (!c.wantsFrame || served.rows == 0 || c.kind != ClientKind::viewer) return;
        c.wantsFrame = false;
        c.out = screenFrame();
    }
}

void queue(Client& c, const std::string& bytes) {
    c.out += bytes;
    flushClient(c);
}

DoorState doorStateNow() {
    if (served.host == nullptr || !served.host->doorState) return {};
    return served.host->doorState();
}

std::string infoLine() {
    wire::NodeInfoLine line;
    line.since = served.startedAt;
    line.viewers = served.viewers;
    DoorState info = doorStateNow();
    if (info.ready) {
        line.node = info.node;
        line.minutesLeft = info.minutesLeft;
        for (char ch : info.name)
            line.name += glyphs::utf8Of(static_cast<std::uint8_t>(ch));
    }
    return wire::encodeInfo(line);
}

// The picture in the door's video memory now, as the viewers get it.
void takeDoorPicture() {
    if (served.doorVideo == nullptr) return;
    int rows = std::clamp(served.doorRows, 1, wire::maxScreenRows);
    served.video.assign(served.doorVideo,
                        served.doorVideo + static_cast<std::size_t>(rows * bytesPerRow));
    served.rows = rows;
    served.cursor = served.doorCursor;
    served.flags =
        served.indicators != nullptr && served.indicators->scrollLock() ? wire::flagScrollLock : 0;
}

// A client of another protocol version is told both versions and closed;
// reported once a run, then summed.
void refuse(Client& c, int clientVersion) {
    queue(c, wire::encodeRefusal(wire::protocolVersion, clientVersion));
    closeClient(c);
    reportLine("monitor: refused a kestrel-sysop of protocol version " +
                   std::to_string(clientVersion) + " (this node speaks version " +
                   std::to_string(wire::protocolVersion) + ")",
               "monitor-version", "kestrel-sysop clients of another protocol version refused");
}

void takeMessages(Client& c) {
    std::size_t at = 0;
    while (at < c.in.size() && c.fd) {
        wire::ClientMessage m;
        std::size_t used = 0;
        wire::Take taken = wire::takeClientMessage(std::string_view(c.in).substr(at), used, m);
        if (taken == wire::Take::more) break;
        bool hello = taken == wire::Take::message && m.kind == wire::ClientMessage::Kind::hello;
        // A client that speaks something else is gone; so is one whose
        // first message is not its hello, or who says hello twice.
        if (taken == wire::Take::bad || hello != (c.kind == ClientKind::awaiting)) {
            closeClient(c);
            return;
        }
        at += used;
        if (hello) {
            if (m.version != wire::protocolVersion) {
                refuse(c, m.version);
                return;
            }
            if (m.request == wire::Request::info) {
                queue(c, wire::encodeNodeHello() + infoLine());
                // An info client is done once the line is out; what the
                // socket did not take at once is not worth waiting for.
                closeClient(c);
                return;
            }
            if (served.viewers >= maxMonitorClients) {
                closeClient(c);
                return;
            }
            c.kind = ClientKind::viewer;
            ++served.viewers;
            if (served.viewers == 1) takeDoorPicture();
            c.wantsFrame = true;
            queue(c, wire::encodeNodeHello() + infoLine());
            continue;
        }
        if (m.kind == wire::ClientMessage::Kind::key) {
            if (served.keys.size() < keyQueueLimit) served.keys.push_back(m.keyWord);
            served.typist = c.index;
        } else if (served.shellClient == c.index) {
            served.shellDone = true;
        }
    }
    if (c.fd) c.in.erase(0, at);
}

void Client::onReady(short revents) {
    if ((revents & POLLIN) != 0) {
        char buf[512];
        ssize_t n = ::recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            closeClient(*this);
            return;
        }
        if (n > 0) {
            in.append(buf, static_cast<std::size_t>(n));
            takeMessages(*this);
            if (!fd) return;
        }
    } else if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        closeClient(*this);
        return;
    }
    if ((revents & POLLOUT) != 0) flushClient(*this);
}

bool peerAllowed(int fd, uid_t& uid) {
    SysResult<uid_t> peer = peerUser(fd);
    if (!peer) return false;
    uid = *peer;
    return uid == ::geteuid() || uid == 0;
}

void checkNumber();

// Lets the client slots and the probes go once none is in use. Only from the
// door's own calls (its key reads): a poll round being dispatched may still
// hold pointers to them.
void releaseIdleSlots() {
    if (served.clients && std::all_of(served.clients->begin(), served.clients->end(),
                                      [](const Client& c) { return !c.fd; }))
        served.clients.reset();
    if (served.probes && std::all_of(served.probes->begin(), served.probes->end(),
                                     [](const NumberProbe& p) { return !p.fd; }))
        served.probes.reset();
}

// Clients past their time to make a request, probes past theirs; the sums
// of repeated reports. Cheap: called from every wait of the door.
void tick() {
    std::uint64_t t = nowMs();
    for (Client& c : clientSlotsMade())
        if (c.kind == ClientKind::awaiting && t - c.connectedMs > requestWaitMs) closeClient(c);
    for (NumberProbe& p : probesMade())
        if (p.fd && t - p.sentMs > probeWaitMs) p.close();
    tickReports();
    if (!served.numberChecked) checkNumber();
}

Client* freeSlot() {
    if (!served.clients) {
        served.clients = makeOnOwnPages<std::array<Client, clientSlots>>();
        for (int i = 0; i < clientSlots; ++i)
            (*served.clients)[static_cast<std::size_t>(i)].index = i;
    }
    Client* oldest = nullptr;
    for (Client& c : clientSlotsMade()) {
        if (c.kind == ClientKind::free) return &c;
        if (c.kind == ClientKind::awaiting &&
            (oldest == nullptr || c.connectedMs < oldest->connectedMs))
            oldest = &c;
    }
    // Every slot is held: the one that has waited longest without a request
    // goes, so that clients that never ask cannot keep a request out.
    if (oldest != nullptr) closeClient(*oldest);
    return oldest;
}

void Listener::onReady(short) {
    tick();
    for (;;) {
        Fd cfd(::accept4(fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!cfd) return;
        uid_t uid = 0;
        if (!peerAllowed(cfd.get(), uid)) {
            ++served.refused;
            reportLine("monitor: refused a connection from uid " + std::to_string(uid),
                       "monitor-refused", "refused monitor peers");
            continue;
        }
        Client* slot = freeSlot();
        if (slot == nullptr) continue;
        slot->fd = std::move(cfd);
        slot->kind = ClientKind::awaiting;
        slot->connectedMs = nowMs();
        addPollable(slot);
        // A client sends its request as it connects: it is served now, before
        // later connections in the queue could take its slot.
        slot->onReady(POLLIN);
    }
}

void NumberProbe::onReady(short revents) {
    char buf[512];
    ssize_t n = ::recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0 && in.size() < 4096) in.append(buf, static_cast<std::size_t>(n));
    // The other node's hello, then its info line; a node of another
    // version is not asked further.
    wire::NodeMessage hello, info;
    std::size_t used = 0, more = 0;
    wire::Take taken = wire::takeNodeMessage(in, used, hello);
    if (taken == wire::Take::message) {
        if (hello.kind != wire::NodeMessage::Kind::hello ||
            hello.version != wire::protocolVersion) {
            close();
            return;
        }
        taken = wire::takeNodeMessage(std::string_view(in).substr(used), more, info);
    }
    if (taken == wire::Take::message) {
        if (info.kind == wire::NodeMessage::Kind::info && info.info.node == served.ownNumber &&
            info.info.node != 0)
            reportLine("node " + std::to_string(info.info.node) +
                       " is also run by another process (" + std::string(sysopDirName) + "/" +
                       name + "); this run goes on, and kestrel-sysop list marks both");
        close();
        return;
    }
    if (taken == wire::Take::bad || n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) ||
        (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        close();
}

// Once the door knows its node number: asks every other node for its own,
// without waiting for the answers (two nodes that start together each ask
// the other).
void checkNumber() {
    if (!served.listener.fd) {
        served.numberChecked = true;
        return;
    }
    DoorState info = doorStateNow();
    if (!info.ready) return;
    served.numberChecked = true;
    served.ownNumber = info.node;
    if (info.node == 0) return;
    std::size_t used = 0;
    for (const std::string& name : nodeSockets(served.dirFd)) {
        if (name == served.socketName) continue;
        if (used == maxNumberProbes) break;
        SysResult<Fd> connected = connectNode(served.dirFd, name);
        if (!connected) continue;
        Fd pfd = std::move(connected).value();
        int flags = ::fcntl(pfd.get(), F_GETFL);
        if (flags >= 0) ::fcntl(pfd.get(), F_SETFL, flags | O_NONBLOCK);
        const std::string hello = wire::encodeHello(wire::Request::info);
        if (!peerIsUser(pfd.get(), sysopDirOwner(served.dirFd)) ||
            ::send(pfd.get(), hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
                static_cast<ssize_t>(hello.size()))
            continue;
        if (!served.probes)
            served.probes = makeOnOwnPages<std::array<NumberProbe, maxNumberProbes>>();
        NumberProbe& p = (*served.probes)[used++];
        p.fd = std::move(pfd);
        p.name = name;
        p.in.clear();
        p.sentMs = nowMs();
        addPollable(&p);
    }
}

// The door's terminal with the viewers beside the local one.
struct MonitoredTerminal final : Terminal {
    std::unique_ptr<Terminal> local;
    explicit MonitoredTerminal(std::unique_ptr<Terminal> t) : local(std::move(t)) {}

    bool present() const override { return local->present() || served.viewers > 0; }

    std::optional<std::uint16_t> readKey() override {
        tick();
        releaseIdleSlots();
        if (auto k = local->readKey()) {
            served.lastKeyRemote = false;
            return k;
        }
        if (served.keys.empty()) return std::nullopt;
        std::uint16_t k = served.keys.front();
        served.keys.pop_front();
        served.lastKeyRemote = true;
        return k;
    }

    void show(const std::uint8_t* video, int rows, const CursorState& cursor, bool force) override {
        local->show(video, rows, cursor, force);
        served.doorVideo = video;
        served.doorRows = rows;
        served.doorCursor = cursor;
        if (!served.numberChecked) checkNumber();
        if (served.viewers == 0) return;
        if (rows < 1) rows = 1;
        if (rows > wire::maxScreenRows) rows = wire::maxScreenRows;
        std::uint8_t flags = 0;
        if (served.indicators != nullptr && served.indicators->scrollLock())
            flags |= wire::flagScrollLock;
        auto bytes = static_cast<std::size_t>(rows * bytesPerRow);
        bool changed = rows != served.rows || flags != served.flags ||
                       cursor.column != served.cursor.column || cursor.row != served.cursor.row ||
                       cursor.startLine != served.cursor.startLine ||
                       cursor.endLine != served.cursor.endLine ||
                       std::memcmp(video, served.video.data(), bytes) != 0;
        bool owed = false;
        for (const Client& c : clientSlotsMade())
            owed = owed || (c.kind == ClientKind::viewer && c.wantsFrame);
        if (!changed && !owed) {
            served.frameHeldBack = false;
            return;
        }
        std::uint64_t t = nowMs();
        if (changed && !force && t - served.lastFrameMs < frameGapMs) {
            served.frameHeldBack = true;
            return;
        }
        served.frameHeldBack = false;
        if (changed) {
            served.lastFrameMs = t;
            served.video.assign(video, video + bytes);
            served.rows = rows;
            served.cursor = cursor;
            served.flags = flags;
        }
        for (Client& c : clientSlotsMade()) {
            if (c.kind != ClientKind::viewer) continue;
            if (changed) c.wantsFrame = true;
            flushClient(c);
        }
    }

    void bell() override {
        local->bell();
        if (served.viewers == 0) return;
        for (Client& c : clientSlotsMade())
            if (c.kind == ClientKind::viewer) queue(c, wire::encodeBell());
    }

    void suspend() override { local->suspend(); }
    void resume() override { local->resume(); }
    bool scrollToggle() const override { return local->scrollToggle(); }
    void farewell() override { local->farewell(); }

    std::optional<std::uint64_t> redrawDueMs() const override {
        std::optional<std::uint64_t> due = local->redrawDueMs();
        if (served.viewers > 0 && served.frameHeldBack) {
            // The gap is counted on the coarse clock, which lags the fine one
            // by a few milliseconds at most.
            std::uint64_t frame = served.lastFrameMs + frameGapMs + 4;
            if (!due || frame < *due) due = frame;
        }
        return due;
    }
};

// Serves the monitor alone (the door waits for a viewer's shell): the caller
// line and the local terminal are not read meanwhile.
void serveMonitorOnly(int timeoutMs) {
    tick();
    std::vector<pollfd> fds;
    std::vector<Pollable*> owners;
    if (served.listener.fd) {
        fds.push_back({served.listener.fd.get(), POLLIN, 0});
        owners.push_back(&served.listener);
    }
    for (Client& c : clientSlotsMade())
        if (c.fd) {
            fds.push_back({c.fd.get(), c.pollEvents(), 0});
            owners.push_back(&c);
        }
    int n = ::poll(fds.data(), fds.size(), timeoutMs);
    // An input handled earlier in this round may have closed another one and
    // handed its slot to a new connection: the old events are not the new one's.
    for (std::size_t i = 0; n > 0 && i < fds.size(); ++i)
        if (fds[i].revents != 0 && owners[i]->pollFd() == fds[i].fd)
            owners[i]->onReady(fds[i].revents);
    actOnSignals();
}

} // namespace

SysStatus startMonitor(int sysopDirFd, const Host& host) {
    served.dirFd = sysopDirFd;
    served.indicators = host.indicators;
    served.host = &host;
    served.startedAt = std::time(nullptr);
    // kestrel-sysop talks only to nodes of the folder's owner: a socket of
    // another user's node (root's, say) would be refused there.
    uid_t owner = sysopDirOwner(sysopDirFd);
    if (owner != ::geteuid()) {
        return SysError::because("this node runs as " + userName(::geteuid()) + ", but " +
                                     sysopDirName + " belongs to " + userName(owner) +
                                     " (run the nodes as the door directory's owner)",
                                 EPERM);
    }
    // Sockets of nodes that were killed go first.
    nodeSockets(sysopDirFd);

    const std::string pid = std::to_string(::getpid());
    const std::string temp = std::string(socketPrefix) + pid + ".new";
    const std::string name = std::string(socketPrefix) + pid + socketSuffix;
    ::unlinkat(sysopDirFd, temp.c_str(), 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = pathInDir(sysopDirFd, temp);
    if (path.size() >= sizeof addr.sun_path)
        return SysError::because("socket path too long", ENAMETOOLONG);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return SysError::of("socket", errno);
    // Only the owner may connect, even if the folder were opened up later.
    mode_t oldMask = ::umask(0177);
    int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(oldMask);
    if (bound != 0 || ::fchmodat(sysopDirFd, temp.c_str(), 0600, 0) != 0 ||
        ::listen(fd.get(), listenBacklog) != 0 ||
        // Visible under its own name only once it listens: a socket there
        // that refuses is known to be dead.
        ::renameat(sysopDirFd, temp.c_str(), sysopDirFd, name.c_str()) != 0) {
        int err = errno;
        ::unlinkat(sysopDirFd, temp.c_str(), 0);
        return SysError::of("monitor socket", err);
    }
    served.socketName = name;
    served.listener.fd = std::move(fd);
    addPollable(&served.listener);
    return {};
}

std::unique_ptr<Terminal> monitoredTerminal(std::unique_ptr<Terminal> local) {
    return std::make_unique<MonitoredTerminal>(std::move(local));
}

int MonitoredShell::run(const std::string& program, const std::vector<std::string>& args) {
    int viewer = served.typist;
    if (!served.lastKeyRemote || viewer < 0)
        return local != nullptr ? local->run(program, args) : -1;
    Client& c = (*served.clients)[static_cast<std::size_t>(viewer)];
    served.shellClient = viewer;
    served.shellDone = false;
    queue(c, wire::encodeShell());
    // The door waits for the sysop's shell as it waits for a local one; a
    // viewer that goes away ends the wait, and so does a signal that ends
    // the run (a hang-up among them): the door then ends as it would have
    // without the shell, and the viewer ends its shell when the node's
    // socket closes.
    while (!served.shellDone && !endRequested() && !hangUpSeen())
        serveMonitorOnly(100);
    served.shellClient = -1;
    return 0;
}

void stopMonitor() {
    flushReports();
    for (NumberProbe& p : probesMade())
        p.close();
    if (!served.listener.fd) return;
    removePollable(&served.listener);
    served.listener.fd.reset();
    ::unlinkat(served.dirFd, served.socketName.c_str(), 0);
}

int monitorViewers() {
    return served.viewers;
}

bool lastKeyFromViewer() {
    return served.lastKeyRemote && served.typist >= 0;
}

} // namespace kestrel::host::monitor
