// An owning file descriptor: closed when it goes out of scope, so an early
// return on an error path cannot leak it, and handed on with release() where
// another owner (a line, the poll, a child) keeps it.
#pragma once

#include <utility>

namespace kestrel::host::linuxhost {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }

    // The descriptor, no longer owned.
    int release() { return std::exchange(fd_, -1); }

    // Closes what was held (its close error is lost: a descriptor whose data
    // matters is closed with closeChecked) and holds `fd` instead.
    void reset(int fd = -1);

    // Closes the descriptor now and says whether the close succeeded: for a
    // file just written, where a failed close can mean lost data. 0, or the
    // errno of the failure (EINTR counts as closed: Linux has released the
    // descriptor).
    int closeChecked();

private:
    int fd_ = -1;
};

} // namespace kestrel::host::linuxhost
