#include "host/monitor/monitor_client.h"

#include "host/monitor/node_sockets.h"
#include "host/monitor/sysop_dir.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel::host::monitor {

using namespace linuxhost;

namespace {

using Clock = std::chrono::steady_clock;

// Reads until one whole message of the node has come; what came after it
// stays in `buffered`. False when none came in time, the node closed, or it
// sent what no node sends.
bool readMessage(int fd, std::string& buffered, wire::NodeMessage& message, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t used = 0;
        wire::Take taken = wire::takeNodeMessage(buffered, used, message);
        if (taken == wire::Take::bad) return false;
        if (taken == wire::Take::message) {
            buffered.erase(0, used);
            return true;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        buffered.append(buf, static_cast<std::size_t>(n));
    }
}

bool sendAll(int fd, const std::string& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

enum class Greeting { answered, silent, refused };

// The client's hello and the node's: its version, then its info line. A
// node of another version is `refused`, with both versions in `why`.
Greeting greet(int fd, wire::Request request, std::string& buffered, wire::NodeInfoLine& info,
               std::string& why, int timeoutMs) {
    wire::NodeMessage m;
    if (!sendAll(fd, wire::encodeHello(request)) || !readMessage(fd, buffered, m, timeoutMs))
        return Greeting::silent;
    if (m.kind == wire::NodeMessage::Kind::refusal) {
        why = m.text;
        return Greeting::refused;
    }
    if (m.kind != wire::NodeMessage::Kind::hello) return Greeting::silent;
    if (m.version != wire::protocolVersion) {
        why = wire::versionMismatch(m.version, wire::protocolVersion);
        return Greeting::refused;
    }
    if (!readMessage(fd, buffered, m, timeoutMs) || m.kind != wire::NodeMessage::Kind::info)
        return Greeting::silent;
    info = m.info;
    return Greeting::answered;
}

// Connects to a node and checks who is there; an empty descriptor with the
// answer otherwise. A node whose queue of connections is full (EAGAIN: many
// clients at once) is tried again for up to `waitMs`.
Fd connectChecked(int dirFd, const std::string& name, NodeAnswer& answer, std::string& why,
                  int waitMs) {
    auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    SysResult<Fd> connected = connectNode(dirFd, name);
    while (!connected && connected.error().code == EAGAIN && Clock::now() < until) {
        ::usleep(5000);
        connected = connectNode(dirFd, name);
    }
    if (!connected) {
        int err = connected.error().code;
        why = err == EAGAIN ? "it takes no connection now (its queue is full)" : std::strerror(err);
        answer = err == EAGAIN                          ? NodeAnswer::busy
                 : err == ECONNREFUSED || err == ENOENT ? NodeAnswer::gone
                                                        : NodeAnswer::failed;
        return Fd();
    }
    Fd fd = std::move(connected).value();
    uid_t owner = sysopDirOwner(dirFd);
    SysResult<uid_t> peer = peerUser(fd.get());
    if (!peer || *peer != owner) {
        why = "the process at " + name + " runs as " + userName(peer ? *peer : 0) +
              ", not as the nodes' user " + userName(owner);
        answer = NodeAnswer::foreign;
        return Fd();
    }
    answer = NodeAnswer::answered;
    return fd;
}

} // namespace

NodeAnswer askNodeInfo(int dirFd, const std::string& name, wire::NodeInfoLine& info,
                       std::string& why, int timeoutMs) {
    NodeAnswer answer;
    Fd fd = connectChecked(dirFd, name, answer, why, timeoutMs / 2);
    if (!fd) return answer;
    std::string buffered;
    switch (greet(fd.get(), wire::Request::info, buffered, info, why, timeoutMs)) {
    case Greeting::answered: answer = NodeAnswer::answered; break;
    case Greeting::refused: answer = NodeAnswer::failed; break;
    case Greeting::silent:
        answer = NodeAnswer::busy;
        why = "no answer within " + std::to_string(timeoutMs) + " ms";
        break;
    }
    return answer;
}

SysStatus MonitorLink::attach(int dirFd, const std::string& name, wire::NodeInfoLine& info) {
    close();
    NodeAnswer answer;
    std::string why;
    fd = connectChecked(dirFd, name, answer, why, 1000);
    if (!fd) return SysError::because(why);
    Greeting g = greet(fd.get(), wire::Request::attach, in, info, why, 2000);
    if (g != Greeting::answered) {
        if (g == Greeting::silent) why = "it does not answer (it takes at most eight viewers)";
        close();
        return SysError::because(why);
    }
    ended = false;
    addPollable(this);
    return {};
}

wire::Take MonitorLink::next(wire::NodeMessage& message) {
    std::size_t used = 0;
    wire::Take taken = wire::takeNodeMessage(in, used, message);
    if (taken == wire::Take::message) in.erase(0, used);
    return taken;
}

bool MonitorLink::send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && fd) {
        ssize_t n = ::send(fd.get(), bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return fd.valid();
}

void MonitorLink::close() {
    if (!fd) return;
    removePollable(this);
    fd.reset();
}

short MonitorLink::pollEvents() const {
    return POLLIN;
}

void MonitorLink::onReady(short revents) {
    char buf[16384];
    ssize_t n = ::recv(fd.get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0)
        in.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR) || (revents & (POLLHUP | POLLERR)) != 0)
        ended = true;
}

} // namespace kestrel::host::monitor
