#include "host/monitor/node_sockets.h"

#include "common/numbers.h"
#include "host/linux/files.h"
#include "host/monitor/sysop_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrel::host::monitor {

namespace {

int pidOf(const std::string& name) {
    std::size_t start = std::strlen(socketPrefix);
    std::size_t end = name.size() - std::strlen(socketSuffix);
    long long v = 0;
    return exactDecimal(name.substr(start, end - start), v) ? static_cast<int>(v) : 0;
}

} // namespace

int pidOfSocket(const std::string& name) {
    if (name.size() <= std::strlen(socketPrefix) + std::strlen(socketSuffix) ||
        !name.starts_with(socketPrefix) || !name.ends_with(socketSuffix))
        return 0;
    int pid = pidOf(name);
    return pid > 0 ? pid : 0;
}

bool peerUser(int fd, uid_t& uid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    uid = cred.uid;
    return true;
}

bool peerIsUser(int fd, uid_t uid) {
    uid_t peer = 0;
    return peerUser(fd, peer) && peer == uid;
}

int connectNode(int dirFd, const std::string& name) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = pathInDir(dirFd, name);
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Connected without waiting: a node that is stopped with its queue of
    // connections full answers EAGAIN at once instead of holding the caller.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::vector<std::string> nodeSockets(int dirFd) {
    std::vector<std::string> names;
    int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return names;
    const std::string prefix = socketPrefix, suffix = socketSuffix;
    linuxhost::forEachEntryIn(listFd, [&](const char* entry, unsigned char) {
        std::string name = entry;
        if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix) && pidOf(name) > 0)
            names.push_back(name);
        return true;
    });
    ::close(listFd);
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return pidOf(a) < pidOf(b); });
    // Filtered in place: a door directory of many nodes would otherwise
    // hold two lists of all their names at once, at the top of the heap.
    std::erase_if(names, [dirFd](const std::string& name) {
        // A node renames its socket into place only once it listens, so a
        // refused connection means nobody will ever answer there.
        int fd = connectNode(dirFd, name);
        if (fd < 0 && errno == ECONNREFUSED) {
            ::unlinkat(dirFd, name.c_str(), 0);
            return true;
        }
        if (fd >= 0) ::close(fd);
        return false;
    });
    return names;
}

} // namespace kestrel::host::monitor
