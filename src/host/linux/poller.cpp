#include "host/linux/poller.h"

#include "host/linux/signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace kestrel::host::linuxhost {

namespace {
std::vector<Pollable*> pollables;
// Kept from one wait to the next: no allocation per wait.
std::vector<pollfd> fds;
std::vector<Pollable*> owners;
std::uint64_t waitsMade = 0;

// A wait this long or longer is a node at rest: the heap's free pages (what
// start-up read and let go: configuration, drop file, message files) go back
// to the system then, at most once per `trimGapMs`.
constexpr std::uint64_t restWaitMs = 1000;
constexpr std::uint64_t trimGapMs = 60'000;
std::optional<std::uint64_t> lastTrimMs;

// The stack below a wait holds only what deeper calls left there: start-up's
// deepest (the drop file's read, the first screen) go some pages further
// down than a node at rest ever does again, and each page they touched would
// stay the node's for good. Those pages go back with the heap's: a call that
// goes that deep again gets zeroed pages afresh. Only the main thread's
// stack, and only a window of it under this call's own frame, never below
// the end of the mapping under the stack, so the advice cannot reach another
// mapping whatever lies there (an emulator's layout has no kernel guard gap).
constexpr std::uintptr_t stackMargin = 1024;      // this call's frame and madvise's
constexpr std::uintptr_t stackWindow = 64 * 1024; // far below the door's deepest calls

} // namespace

// The process's mappings ("START-END ..." a line, in address order), read a
// byte at a time through a small buffer, so the look itself takes no heap.
std::uintptr_t stackFloor(std::uintptr_t sp) {
    int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[256];
    std::uintptr_t start = 0, end = 0, previousEnd = 0, floor = 0;
    enum { inStart, inEnd, inRest } field = inStart;
    ssize_t got = 0;
    while (floor == 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < got && floor == 0; ++i) {
            char c = buffer[i];
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (field == inStart && digit >= 0) {
                start = start * 16 + static_cast<std::uintptr_t>(digit);
            } else if (field == inStart && c == '-') {
                field = inEnd;
            } else if (field == inEnd && digit >= 0) {
                end = end * 16 + static_cast<std::uintptr_t>(digit);
            } else if (field == inEnd) {
                if (start <= sp && sp < end) floor = previousEnd != 0 ? previousEnd : start;
                previousEnd = end;
                field = inRest;
            }
            if (c == '\n') {
                start = end = 0;
                field = inStart;
            }
        }
    }
    ::close(fd);
    return floor;
}

namespace {

[[gnu::noinline]] void releaseStackBelow() {
    if (::getpid() != ::gettid()) return;
    long pageSize = ::sysconf(_SC_PAGESIZE);
    auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    std::uintptr_t floor = stackFloor(here);
    if (pageSize <= 0 || floor == 0) return;
    auto page = static_cast<std::uintptr_t>(pageSize);
    std::uintptr_t end = (here - stackMargin) & ~(page - 1);
    std::uintptr_t start = end > stackWindow ? (end - stackWindow) & ~(page - 1) : 0;
    start = std::max(start, (floor + page - 1) & ~(page - 1));
    if (start >= end) return;
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

void trimAtRest(std::optional<std::uint64_t> until, std::uint64_t now) {
    if (until && *until < now + restWaitMs) return;
    if (lastTrimMs && now - *lastTrimMs < trimGapMs) return;
    lastTrimMs = now;
    ::malloc_trim(0);
    releaseStackBelow();
}

// Collects the descriptors to watch; gives whether one has input taken in
// already, and the earliest wake-up time of any into `earliest`.
bool collect(std::optional<std::uint64_t>& earliest) {
    fds.clear();
    owners.clear();
    bool buffered = false;
    for (Pollable* p : pollables) {
        if (p->hasBufferedInput()) buffered = true;
        if (auto at = p->wakeAtMs(); at && (!earliest || *at < *earliest)) earliest = at;
        int fd = p->pollFd();
        if (fd < 0) continue;
        fds.push_back({fd, p->pollEvents(), 0});
        owners.push_back(p);
    }
    return buffered;
}

void dispatch(int n) {
    // An input handled earlier in this round may have closed another one and
    // handed its slot to a new connection: the old events are not the new one's.
    for (std::size_t i = 0; n > 0 && i < fds.size(); ++i)
        if (fds[i].revents != 0 && owners[i]->pollFd() == fds[i].fd)
            owners[i]->onReady(fds[i].revents);
}

// The signals whose handlers only set a flag for the main line to act on:
// they are held back while a wait is prepared and let in by ppoll itself.
sigset_t heldSignals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGWINCH, SIGCONT})
        sigaddset(&s, sig);
    return s;
}
} // namespace

void addPollable(Pollable* p) {
    if (std::find(pollables.begin(), pollables.end(), p) == pollables.end()) pollables.push_back(p);
}

void removePollable(Pollable* p) {
    std::erase(pollables, p);
}

std::uint64_t monotonicNowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec / 1'000'000);
}

std::uint64_t eventWaits() {
    return waitsMade;
}

void pollInputs(std::uint32_t ms) {
    std::optional<std::uint64_t> ignored;
    if (collect(ignored)) ms = 0;
    int timeout = ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) n = 0;
    dispatch(n);
    actOnSignals();
}

void waitForEvents(std::optional<std::uint64_t> untilMs) {
    static const sigset_t held = heldSignals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &held, &before);
    // A signal that came before the block is acted on now; one that comes
    // later stays pending until ppoll lets it in, and then ends the wait.
    actOnSignals();
    std::optional<std::uint64_t> until = untilMs;
    bool buffered = collect(until);
    timespec timeout{};
    timespec* limit = nullptr;
    std::uint64_t now = monotonicNowMs();
    if (!buffered) trimAtRest(until, now);
    if (!buffered && until) {
        std::uint64_t ms = *until > now ? *until - now : 0;
        timeout.tv_sec = static_cast<time_t>(ms / 1000);
        timeout.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000;
        limit = &timeout;
    } else if (buffered) {
        limit = &timeout; // zero: only looks
    }
    ++waitsMade;
    int n = ::ppoll(fds.data(), fds.size(), limit, &before);
    if (n < 0 && errno != EINTR) n = 0;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    dispatch(n);
    actOnSignals();
}

} // namespace kestrel::host::linuxhost
