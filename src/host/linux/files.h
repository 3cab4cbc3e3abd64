// The host's files on the Linux file system: open(2) with flock(2) for the
// DOS sharing modes, open-file-description record locks for short critical
// sections.
#pragma once

#include "host/files.h"
#include "host/linux/sys_result.h"

#include <functional>

namespace kestrel::host::linuxhost {

struct LinuxFiles final : Files {
    std::uint16_t open(const std::string& path, const files::OpenRequest& request,
                       int& fd) override;
    std::uint16_t read(int fd, void* buffer, std::size_t count, std::size_t& got) override;
    std::uint16_t write(int fd, const void* buffer, std::size_t count, std::size_t& wrote) override;
    std::uint16_t seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override;
    std::uint16_t truncate(int fd, std::uint64_t length) override;
    std::uint16_t close(int fd) override;
    std::uint16_t lockExclusive(int fd) override;
    std::uint16_t unlock(int fd) override;
    bool listDirectory(const std::string& path, std::vector<std::string>& names) override;
    bool isDirectory(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::string absolute(const std::string& path) override;
    std::string failureReason() override { return reason_; }

private:
    // Gives the DOS error for errno `err` and keeps the system's words for it.
    std::uint16_t failed(int err);
    std::uint16_t failed(std::uint16_t dosCode, const char* reason);

    std::string reason_; // of the last operation that failed
};

// Calls `each` with the name of every entry of the directory at `path`
// ("." and ".." too) and the descriptor it is read through; the error
// ("PATH: Not a directory") when it cannot be opened. The entries come
// through a small buffer on the stack: the C library's directory stream
// would take 32 KiB of the heap for each listing, and the node would keep
// those pages.
SysStatus forEachEntry(const char* path,
                       const std::function<void(const char* name, int dirFd)>& each);
// The same through a directory descriptor the caller opened (and closes),
// from where its reading stands, with each entry's type (DT_*); `each`
// returns false to stop. The error ("cannot list a folder: ...") when the
// directory cannot be read; entries before it have been given.
SysStatus forEachEntryIn(int dirFd,
                         const std::function<bool(const char* name, unsigned char type)>& each);

// The one instance every host of this process shares (its only state is the
// reason of the last failure, for the message that follows it).
Files& linuxFiles();

} // namespace kestrel::host::linuxhost
