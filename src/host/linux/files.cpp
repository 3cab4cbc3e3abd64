#include "host/linux/files.h"

#include "host/linux/fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

// A 32-bit build must be made with 64-bit file offsets and time_t
// (cmake/Portability.cmake): with 32-bit ones, listing a directory fails with
// EOVERFLOW where inode numbers pass 32 bits, and the clock ends in 2038.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "build with -D_TIME_BITS=64");

using files::Access;
using files::Lock;
using files::OpenRequest;

namespace {

// DOS error codes: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 6 invalid handle, 29 write fault, 30 read fault, 32 sharing
// violation, 39 disk full.
std::uint16_t dosError(int err) {
    switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return 5;
    case EBADF: return 6;
    case EWOULDBLOCK: return 32;
    case ENOSPC: return 39;
    case EIO: return 30;
    default: return 31; // general failure
    }
}

constexpr const char* notRegularReason = "not a regular file";

} // namespace

std::uint16_t LinuxFiles::failed(int err) {
    reason_ = std::strerror(err);
    return dosError(err);
}

std::uint16_t LinuxFiles::failed(std::uint16_t dosCode, const char* reason) {
    reason_ = reason;
    return dosCode;
}

std::uint16_t LinuxFiles::open(const std::string& path, const OpenRequest& request, int& fd) {
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (request.access) {
    case Access::read: flags |= O_RDONLY; break;
    case Access::write: flags |= O_WRONLY; break;
    case Access::readWrite: flags |= O_RDWR; break;
    }
    if (request.create) flags |= O_CREAT;
    if (request.truncate) flags |= O_TRUNC;
    if (request.append) flags |= O_APPEND;
    fd = -1;
    // Every file the door opens is a disk file. A FIFO, a device or a
    // directory in its place would hold the door in the open or in endless
    // reads, so it is refused before it is opened, and again after the open
    // (made without waiting) in case the name was swapped in between.
    struct stat st {};
    bool found = ::stat(path.c_str(), &st) == 0;
    if (found && !S_ISREG(st.st_mode)) return failed(files::notRegularFile, notRegularReason);
    // A file without write permission is a DOS read-only file: no write access
    // for anyone, root included (who is then told what others are told).
    if (found && request.access != Access::read && (st.st_mode & 0222) == 0) return failed(EACCES);
    // No retry on EINTR: a signal that interrupts the open is one that ends
    // the run, and the door sees a DOS error.
    Fd f(::open(path.c_str(), flags | O_NONBLOCK, 0666));
    if (!f) return failed(errno);
    if (::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return failed(files::notRegularFile, notRegularReason);
    ::fcntl(f.get(), F_SETFL, ::fcntl(f.get(), F_GETFL) & ~O_NONBLOCK);
    if (request.lock != Lock::none) {
        int op = (request.lock == Lock::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        if (::flock(f.get(), op) != 0) {
            if (errno == EWOULDBLOCK)
                return failed(32, "held open by another program in a conflicting mode");
            return failed(errno);
        }
    }
    fd = f.release();
    return 0;
}

std::uint16_t LinuxFiles::read(int fd, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    // A read of a disk file is interrupted only by a signal that ends the
    // run: no retry.
    ssize_t n = ::read(fd, buffer, count);
    if (n < 0) {
        int err = errno;
        failed(err);
        return err == EISDIR ? 5 : (err == EBADF ? 6 : 30);
    }
    got = static_cast<std::size_t>(n);
    return 0;
}

std::uint16_t LinuxFiles::write(int fd, const void* buffer, std::size_t count, std::size_t& wrote) {
    wrote = 0;
    const char* p = static_cast<const char*>(buffer);
    while (wrote < count) {
        ssize_t n = ::write(fd, p + wrote, count - wrote);
        if (n < 0) {
            int err = errno;
            if (err == EINTR) continue;
            failed(err);
            if (err == ENOSPC) return 39;
            return err == EBADF ? 6 : 29;
        }
        wrote += static_cast<std::size_t>(n);
    }
    return 0;
}

std::uint16_t LinuxFiles::seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) {
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd, static_cast<off_t>(offset), w);
    if (r < 0) {
        int err = errno;
        failed(err);
        return err == EBADF ? 6 : 25; // 25: seek error
    }
    position = static_cast<std::uint64_t>(r);
    return 0;
}

std::uint16_t LinuxFiles::truncate(int fd, std::uint64_t length) {
    if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return failed(errno);
    return 0;
}

std::uint16_t LinuxFiles::close(int fd) {
    if (::close(fd) != 0 && errno != EINTR) return failed(errno);
    return 0;
}

namespace {

// Open-file-description locks: owned by the descriptor, not the process, so
// closing another descriptor of the same file (a check that it opens) does not
// drop them; and they are independent of flock(2).
SysStatus recordLock(int fd, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0; // to the end of the file, however far it grows
    int r;
    do {
        r = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return SysError::of(type == F_UNLCK ? "unlock" : "lock", errno);
    return {};
}

} // namespace

std::uint16_t LinuxFiles::lockExclusive(int fd) {
    SysStatus locked = recordLock(fd, F_WRLCK, true);
    return locked ? 0 : failed(locked.error().code);
}

std::uint16_t LinuxFiles::unlock(int fd) {
    SysStatus unlocked = recordLock(fd, F_UNLCK, false);
    return unlocked ? 0 : failed(unlocked.error().code);
}

SysStatus forEachEntryIn(int dirFd,
                         const std::function<bool(const char* name, unsigned char type)>& each) {
    // Records of struct linux_dirent64: inode (8 bytes), offset (8), record
    // length (2), type (1), then the name and its NUL.
    constexpr std::size_t lengthAt = 16, typeAt = 18, nameAt = 19;
    // A few dozen entries a call: small, as it is on the stack under
    // start-up's deepest calls.
    alignas(8) char buffer[1024];
    for (;;) {
        ssize_t got = ::getdents64(dirFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return SysError::of("cannot list a folder", errno);
        if (got == 0) return {};
        for (std::size_t at = 0; at + nameAt < static_cast<std::size_t>(got);) {
            std::uint16_t length = 0;
            std::memcpy(&length, buffer + at + lengthAt, sizeof length);
            if (length == 0) return SysError::of("cannot list a folder", EIO);
            if (!each(buffer + at + nameAt, static_cast<unsigned char>(buffer[at + typeAt])))
                return {};
            at += length;
        }
    }
}

SysStatus forEachEntry(const char* path,
                       const std::function<void(const char* name, int dirFd)>& each) {
    Fd fd(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return SysError::of(path, errno);
    // Entries seen before a failed read are given all the same: the listing
    // is what could be read.
    (void)forEachEntryIn(fd.get(), [&](const char* name, unsigned char) {
        each(name, fd.get());
        return true;
    });
    return {};
}

bool LinuxFiles::listDirectory(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    SysStatus listed = forEachEntry(path.empty() ? "." : path.c_str(),
                                    [&](const char* name, int) { names.emplace_back(name); });
    return listed.ok();
}

bool LinuxFiles::isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LinuxFiles::exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string LinuxFiles::absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    // Sized by the C library: a path buffer on the stack would be 4 KiB of
    // it under every file the door opens.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (cwd == nullptr) return path;
    std::string dir = cwd.get();
    std::string rest = path;
    while (rest.compare(0, 2, "./") == 0)
        rest.erase(0, 2);
    if (rest.empty() || rest == ".") return dir;
    return dir.back() == '/' ? dir + rest : dir + "/" + rest;
}

Files& linuxFiles() {
    static LinuxFiles instance;
    return instance;
}

} // namespace kestrel::host::linuxhost
