#include "host/linux/stderr_report.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

namespace {

// Kinds of summed report held at once; one more kind is told line by line.
constexpr std::size_t maxKinds = 8;

std::int64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

ReportWriter& standardError() {
    static ReportWriter writer(2);
    return writer;
}

} // namespace

ReportWriter::ReportWriter(int fd) : fd_(fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        fd_ = -1;
        return;
    }
    if (S_ISSOCK(st.st_mode)) {
        socket_ = true;
        return;
    }
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        opened_.reset(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (opened_) fd_ = opened_.get();
        // Without /proc the descriptor is used as it is, where poll says
        // there is room (a pipe then takes a line of PIPE_BUF at once).
    }
}

// One write of the whole line: a pipe takes up to PIPE_BUF bytes whole or
// not at all.
bool ReportWriter::write(std::string line) {
    if (fd_ < 0) return false;
    if (line.size() > PIPE_BUF) {
        line.resize(PIPE_BUF - 4);
        line += "...\n";
    }
    if (!opened_ && !socket_) {
        struct stat st {};
        int flags = ::fcntl(fd_, F_GETFL);
        bool mayWait = ::fstat(fd_, &st) == 0 && !S_ISREG(st.st_mode) && flags >= 0 &&
                       (flags & O_NONBLOCK) == 0;
        pollfd p{fd_, POLLOUT, 0};
        if (mayWait && (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0)) return false;
    }
    for (;;) {
        ssize_t n = socket_ ? ::send(fd_, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                            : ::write(fd_, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(line.size());
    }
}

void ReportWriter::tell(const std::string& text) {
    if (dropped_ != droppedTold_) {
        std::string note = "kestrel: " + std::to_string(dropped_ - droppedTold_) +
                           " lines were lost (standard error was full)\n";
        if (write(note)) droppedTold_ = dropped_;
    }
    if (!write("kestrel: " + text + "\n")) ++dropped_;
}

void ReportWriter::tellSum(Kind& k, std::int64_t t) {
    if (k.pending == 0) return;
    unsigned n = k.pending;
    k.pending = 0;
    k.toldMs = t;
    tell(std::to_string(n) + " " + (k.summary != nullptr ? k.summary : k.name));
}

ReportWriter::Kind* ReportWriter::kindOf(const char* name, const char* summary) {
    for (Kind& k : kinds_)
        if (std::strcmp(k.name, name) == 0) return &k;
    if (kinds_.size() == maxKinds) return nullptr;
    kinds_.push_back(Kind{name, summary, 0, 0, false});
    return &kinds_.back();
}

void ReportWriter::report(const std::string& text, const char* kind, const char* summary,
                          std::int64_t t) {
    Kind* k = kind != nullptr ? kindOf(kind, summary) : nullptr;
    if (k == nullptr) {
        tell(text);
        return;
    }
    if (k->told && t - k->toldMs < sumGapMs) {
        ++k->pending;
        return;
    }
    if (k->pending > 0) {
        ++k->pending;
        tellSum(*k, t);
        return;
    }
    k->told = true;
    k->toldMs = t;
    tell(text);
}

void ReportWriter::tick(std::int64_t t) {
    for (Kind& k : kinds_)
        if (k.pending > 0 && t - k.toldMs >= sumGapMs) tellSum(k, t);
}

void ReportWriter::flush(std::int64_t t) {
    for (Kind& k : kinds_)
        tellSum(k, t);
}

void reportLine(const std::string& text, const char* kind, const char* summary) {
    standardError().report(text, kind, summary, nowMs());
}

void flushReports() {
    standardError().flush(nowMs());
}

void tickReports() {
    standardError().tick(nowMs());
}

} // namespace kestrel::host::linuxhost
