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
#include <vector>

namespace kestrel::host::linuxhost {

namespace {

// Kinds of summed report held at once; one more kind is told line by line.
constexpr std::size_t maxKinds = 8;
constexpr std::int64_t sumGapMs = 1000;

std::int64_t nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

struct Kind {
    const char* name = nullptr;
    const char* summary = nullptr;
    unsigned pending = 0; // counted since the last line told
    std::int64_t toldMs = 0;
};

struct Reporter {
    bool opened = false;
    int fd = -1; // what the lines are written to
    bool socket = false;
    unsigned dropped = 0;
    unsigned droppedTold = 0;
    std::vector<Kind> kinds;

    // A pipe or terminal is opened once more, non-blocking, as a description
    // of the reporter's own: setting O_NONBLOCK on descriptor 2 itself would
    // change it for the board that shares it. A socket is sent to without
    // waiting; a file never holds a writer up.
    void open() {
        opened = true;
        struct stat st {};
        if (::fstat(2, &st) != 0) return;
        if (S_ISSOCK(st.st_mode)) {
            fd = 2;
            socket = true;
            return;
        }
        if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
            int own = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (own >= 0) {
                fd = own;
                return;
            }
            // Without /proc the descriptor is used as it is, where poll says
            // there is room (a pipe then takes a line of PIPE_BUF at once).
        }
        fd = 2;
    }

    bool roomFor() const {
        struct stat st {};
        if (fd != 2 || socket || ::fstat(2, &st) != 0 || S_ISREG(st.st_mode)) return true;
        int flags = ::fcntl(2, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) != 0) return true;
        pollfd p{2, POLLOUT, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
    }

    // One write of the whole line: a pipe takes up to PIPE_BUF bytes whole or
    // not at all.
    bool write(std::string line) {
        if (!opened) open();
        if (fd < 0) return false;
        if (line.size() > PIPE_BUF) {
            line.resize(PIPE_BUF - 4);
            line += "...\n";
        }
        if (!roomFor()) return false;
        for (;;) {
            ssize_t n = socket ? ::send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                               : ::write(fd, line.data(), line.size());
            if (n < 0 && errno == EINTR) continue;
            return n == static_cast<ssize_t>(line.size());
        }
    }

    void tell(const std::string& text) {
        if (dropped != droppedTold) {
            std::string note = "kestrel: " + std::to_string(dropped - droppedTold) +
                               " lines were lost (standard error was full)\n";
            if (write(note)) droppedTold = dropped;
        }
        if (!write("kestrel: " + text + "\n")) ++dropped;
    }

    void tellSum(Kind& k, std::int64_t t) {
        if (k.pending == 0) return;
        unsigned n = k.pending;
        k.pending = 0;
        k.toldMs = t;
        tell(std::to_string(n) + " " + (k.summary != nullptr ? k.summary : k.name));
    }

    Kind* kindOf(const char* name, const char* summary) {
        for (Kind& k : kinds)
            if (std::strcmp(k.name, name) == 0) return &k;
        if (kinds.size() == maxKinds) return nullptr;
        kinds.push_back(Kind{name, summary, 0, 0});
        return &kinds.back();
    }
};

Reporter reporter;

} // namespace

void reportLine(const std::string& text, const char* kind, const char* summary) {
    std::int64_t t = nowMs();
    Kind* k = kind != nullptr ? reporter.kindOf(kind, summary) : nullptr;
    if (k == nullptr) {
        reporter.tell(text);
        return;
    }
    if (k->toldMs != 0 && t - k->toldMs < sumGapMs) {
        ++k->pending;
        return;
    }
    if (k->pending > 0) {
        ++k->pending;
        reporter.tellSum(*k, t);
        return;
    }
    k->toldMs = t;
    reporter.tell(text);
}

void flushReports() {
    std::int64_t t = nowMs();
    for (Kind& k : reporter.kinds)
        reporter.tellSum(k, t);
}

void tickReports() {
    std::int64_t t = nowMs();
    for (Kind& k : reporter.kinds)
        if (k.pending > 0 && t - k.toldMs >= sumGapMs) reporter.tellSum(k, t);
}

unsigned droppedReports() {
    return reporter.dropped;
}

} // namespace kestrel::host::linuxhost
