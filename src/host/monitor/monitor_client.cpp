#include "host/monitor/monitor_client.h"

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

// Reads until a whole line has arrived; what came after it stays in `buffered`.
bool readLine(int fd, std::string& buffered, std::string& line, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto end = buffered.find('\n');
        if (end != std::string::npos) {
            line = buffered.substr(0, end);
            buffered.erase(0, end + 1);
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

bool request(int fd, char what) {
    return ::send(fd, &what, 1, MSG_NOSIGNAL) == 1;
}

// Connects to a node and checks who is there; -1 with the answer otherwise.
// A node whose queue of connections is full (EAGAIN: many clients at once)
// is tried again for up to `waitMs`.
int connectChecked(int dirFd, const std::string& name, NodeAnswer& answer, std::string& why,
                   int waitMs) {
    auto until = Clock::now() + std::chrono::milliseconds(waitMs);
    int fd = wire::connectNode(dirFd, name);
    while (fd < 0 && errno == EAGAIN && Clock::now() < until) {
        ::usleep(5000);
        fd = wire::connectNode(dirFd, name);
    }
    if (fd < 0) {
        int err = errno;
        why = err == EAGAIN ? "it takes no connection now (its queue is full)" : std::strerror(err);
        answer = err == EAGAIN                          ? NodeAnswer::busy
                 : err == ECONNREFUSED || err == ENOENT ? NodeAnswer::gone
                                                        : NodeAnswer::failed;
        return -1;
    }
    uid_t owner = sysopDirOwner(dirFd);
    uid_t peer = 0;
    if (!wire::peerUser(fd, peer) || peer != owner) {
        why = "the process at " + name + " runs as " + userName(peer) +
              ", not as the nodes' user " + userName(owner);
        answer = NodeAnswer::foreign;
        ::close(fd);
        return -1;
    }
    answer = NodeAnswer::answered;
    return fd;
}

} // namespace

NodeAnswer askNodeInfo(int dirFd, const std::string& name, wire::NodeInfoLine& info,
                       std::string& why, int timeoutMs) {
    NodeAnswer answer;
    int fd = connectChecked(dirFd, name, answer, why, timeoutMs / 2);
    if (fd < 0) return answer;
    std::string buffered, line;
    answer = NodeAnswer::answered;
    if (!request(fd, wire::requestInfo) || !readLine(fd, buffered, line, timeoutMs)) {
        answer = NodeAnswer::busy;
        why = "no answer within " + std::to_string(timeoutMs) + " ms";
    } else if (!wire::parseInfoLine(line, info)) {
        answer = NodeAnswer::failed;
        why = "not a node's answer";
    }
    ::close(fd);
    return answer;
}

bool MonitorLink::attach(int dirFd, const std::string& name, wire::NodeInfoLine& info,
                         std::string& why) {
    close();
    NodeAnswer answer;
    fd = connectChecked(dirFd, name, answer, why, 1000);
    if (fd < 0) return false;
    std::string line;
    if (!request(fd, wire::requestAttach) || !readLine(fd, in, line, 2000) ||
        !wire::parseInfoLine(line, info)) {
        why = "it does not answer (it takes at most eight viewers)";
        close();
        return false;
    }
    ended = false;
    addPollable(this);
    return true;
}

bool MonitorLink::send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && fd >= 0) {
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended = true;
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return fd >= 0;
}

void MonitorLink::close() {
    if (fd < 0) return;
    removePollable(this);
    ::close(fd);
    fd = -1;
}

short MonitorLink::pollEvents() const {
    return POLLIN;
}

void MonitorLink::onReady(short revents) {
    char buf[16384];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0)
        in.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR) || (revents & (POLLHUP | POLLERR)) != 0)
        ended = true;
}

} // namespace kestrel::host::monitor
