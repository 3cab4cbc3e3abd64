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

using linuxhost::Fd;
using linuxhost::SysError;
using linuxhost::SysResult;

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

SysResult<uid_t> peerUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return SysError::of("SO_PEERCRED", errno);
    return cred.uid;
}

bool peerIsUser(int fd, uid_t uid) {
    SysResult<uid_t> peer = peerUser(fd);
    return peer && *peer == uid;
}

SysResult<Fd> connectNode(int dirFd, const std::string& name) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = pathInDir(dirFd, name);
    if (path.size() >= sizeof addr.sun_path) return SysError::of(name, ENAMETOOLONG);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Connected without waiting: a node that is stopped with its queue of
    // connections full answers EAGAIN at once instead of holding the caller.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) return SysError::of("socket", errno);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return SysError::of(name, errno);
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::vector<std::string> nodeSockets(int dirFd) {
    std::vector<std::string> names;
    Fd list(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!list) return names;
    const std::string prefix = socketPrefix, suffix = socketSuffix;
    (void)linuxhost::forEachEntryIn(list.get(), [&](const char* entry, unsigned char) {
        std::string name = entry;
        if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
            name.ends_with(suffix) && pidOf(name) > 0)
            names.push_back(name);
        return true;
    });
    list.reset();
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return pidOf(a) < pidOf(b); });
    // Filtered in place: a door directory of many nodes would otherwise
    // hold two lists of all their names at once, at the top of the heap.
    std::erase_if(names, [dirFd](const std::string& name) {
        // A node renames its socket into place only once it listens, so a
        // refused connection means nobody will ever answer there.
        if (SysResult<Fd> probe = connectNode(dirFd, name);
            !probe && probe.error().code == ECONNREFUSED) {
            ::unlinkat(dirFd, name.c_str(), 0);
            return true;
        }
        return false;
    });
    return names;
}

} // namespace kestrel::host::monitor
