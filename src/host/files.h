// Files of the host's file system, for the PC's DOS. Every operation answers
// with a DOS error code (0: success), so the DOS layer never sees errno. The
// Linux implementation is host/linux/files.h; a host that runs the door hands
// one to the PC through Host::files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::host {

namespace files {

// The answer to opening something that is no disk file (a FIFO, a device, a
// directory): DOS error 26, "unknown media type", the nearest DOS has.
constexpr std::uint16_t notRegularFile = 26;

enum class Access { read, write, readWrite };
// How a DOS sharing mode is kept between processes: through flock(2).
enum class Lock { none, shared, exclusive };

struct OpenRequest {
    Access access = Access::read;
    bool create = false;   // create when missing
    bool truncate = false; // empty an existing file
    bool append = false;   // every write goes to the end of the file, in one step (O_APPEND)
    Lock lock = Lock::none;
};

} // namespace files

struct Files {
    virtual ~Files() = default;
    [[nodiscard]] virtual std::uint16_t open(const std::string& path,
                                             const files::OpenRequest& request, int& fd) = 0;
    [[nodiscard]] virtual std::uint16_t read(int fd, void* buffer, std::size_t count,
                                             std::size_t& got) = 0;
    [[nodiscard]] virtual std::uint16_t write(int fd, const void* buffer, std::size_t count,
                                              std::size_t& wrote) = 0;
    // whence: 0 from the start, 1 from the current position, 2 from the end.
    [[nodiscard]] virtual std::uint16_t seek(int fd, std::int64_t offset, int whence,
                                             std::uint64_t& position) = 0;
    [[nodiscard]] virtual std::uint16_t truncate(int fd, std::uint64_t length) = 0;
    [[nodiscard]] virtual std::uint16_t close(int fd) = 0;
    // Exclusive lock held for a short critical section (the log's Ctrl-Z trim
    // and its line writes). It waits for other holders. It is a whole-file
    // record lock of the open file description, apart from the sharing-mode
    // locks above, so a node that only checks whether the file opens is never
    // turned away by it.
    [[nodiscard]] virtual std::uint16_t lockExclusive(int fd) = 0;
    [[nodiscard]] virtual std::uint16_t unlock(int fd) = 0;

    [[nodiscard]] virtual bool listDirectory(const std::string& path,
                                             std::vector<std::string>& names) = 0;
    [[nodiscard]] virtual bool isDirectory(const std::string& path) = 0;
    [[nodiscard]] virtual bool exists(const std::string& path) = 0;
    // The path from the root: a relative one is taken from the working
    // directory (for messages that name a file).
    virtual std::string absolute(const std::string& path) { return path; }
    // The operating system's own words for why the last operation that
    // failed did ("Permission denied"), for the sysop: a DOS error code says
    // less. Empty when the host has none.
    virtual std::string failureReason() { return {}; }
};

} // namespace kestrel::host
