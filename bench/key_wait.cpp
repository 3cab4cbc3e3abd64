// The door waiting for a key on the real Linux host: CPU used over an idle
// wait, the time from a key's arrival to the door taking it (from the caller's
// socket and from the sysop's terminal), the interval between status-line
// refreshes, and the CPU of the same idle wait with a viewer attached to the
// node's monitor socket (as kestrel-sysop attach is).
//
//   bench_key_wait [seconds]      (default 60: the idle wait measured)
//
// The program starts itself as the door under a pty (the sysop's terminal)
// with one end of a socketpair as the caller's line, in a temporary node
// directory.
#include "host/codec/monitor_protocol.h"
#include "pc/cpu.h"
#include "pc/process.h"
#include "run.h"
#include "session/input.h"
#include "session/kit.h"
#include "session/output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// ---- the door side ----

std::vector<std::uint64_t> refreshTimes; // ms, each status-line refresh
kestrel::pc::Vector videoBios = nullptr;

std::uint64_t nowMs() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

// Every refresh hides the cursor first (INT 10h, AH 01h, CX 2000h).
void countingVideoBios(kestrel::pc::Registers& r) {
    if (r.ah() == 0x01 && (r.ch() & 0x20) != 0) refreshTimes.push_back(nowMs());
    videoBios(r);
}

void door() {
    using namespace kestrel;
    session::startDoorKit("KESTREL.CTL");
    videoBios = pc::getVector(0x10);
    pc::setVector(0x10, countingVideoBios);
    session::sendRemoteChar('!'); // ready
    for (;;) {
        std::uint8_t k = 0;
        session::pollForKey(k);
        if (k == 'R') {
            // The longest gap between refreshes since the last report.
            std::uint64_t worst = 0;
            for (std::size_t i = 1; i < refreshTimes.size(); ++i)
                worst = std::max(worst, refreshTimes[i] - refreshTimes[i - 1]);
            std::string report =
                std::to_string(refreshTimes.size()) + " " + std::to_string(worst) + "\n";
            session::sendRemote(Text(report));
            refreshTimes.clear();
        } else if (k == 'Q') {
            pc::terminate(0);
        } else {
            session::sendRemoteChar(k); // echo: the key was taken
        }
    }
}

// ---- the measuring side ----

bool readByte(int fd, char& c, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    return ::read(fd, &c, 1) == 1;
}

double cpuSeconds(pid_t pid) {
    // The scheduler's own count of time on a CPU, in nanoseconds, where the
    // kernel keeps it; the clock ticks of /proc/PID/stat (10 ms) otherwise.
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    if (sched >> ns) return ns / 1e9;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = close + 2; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += s[i];
        }
    }
    // Fields after the name start at the state (field 3); utime is 14, stime 15.
    double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Sends `key` on `fd` and waits for its echo on the caller's socket; gives
// microseconds.
double roundTrip(int sendFd, int callerFd, char key) {
    auto t0 = Clock::now();
    if (::write(sendFd, &key, 1) != 1) return -1;
    char c = 0;
    while (readByte(callerFd, c, 2000)) {
        if (c == key) return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }
    return -1;
}

void drainPty(int master) {
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && ::read(master, buf, sizeof buf) > 0) {}
}

struct Latency {
    double median = 0, worst = 0;
};
Latency measure(int sendFd, int callerFd, int master, int count) {
    std::vector<double> us;
    for (int i = 0; i < count; ++i) {
        // Let the door settle into its idle sleep before each key.
        ::usleep(150'000);
        drainPty(master);
        double t = roundTrip(sendFd, callerFd, static_cast<char>('a' + i % 26));
        if (t >= 0) us.push_back(t);
    }
    Latency l;
    if (us.empty()) return l;
    std::sort(us.begin(), us.end());
    l.median = us[us.size() / 2];
    l.worst = us.back();
    return l;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--door") == 0) {
        // The door itself; the remaining arguments are the host's.
        std::vector<char*> args{argv[0]};
        for (int i = 2; i < argc; ++i)
            args.push_back(argv[i]);
        return kestrel::run(static_cast<int>(args.size()), args.data(), door);
    }
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (seconds <= 0) seconds = 60;

    namespace fs = std::filesystem;
    char pattern[] = "/tmp/kestrel-bench-XXXXXX";
    fs::path dir = ::mkdtemp(pattern);
    std::ofstream(dir / "KESTREL.CTL") << "BBSTYPE TAG\r\nINTERNAL\r\n";
    std::ofstream(dir / "DORINFO1.DEF")
        << "BENCH BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 "
           "BAUD,N,8,1\r\n\r\nBENCH\r\nCALLER\r\nTOWN\r\n1\r\n10\r\n999\r\n";

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) return 1;
    if (pid == 0) {
        ::close(sv[0]);
        if (sv[1] != 3) {
            ::dup2(sv[1], 3);
            ::close(sv[1]);
        }
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        std::string self = fs::read_symlink("/proc/self/exe");
        ::execl(self.c_str(), self.c_str(), "--door", "--line=fd:3", "--console=tty",
                "--scroll-lock=off", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(sv[1]);
    int caller = sv[0];

    char c = 0;
    while (readByte(caller, c, 5000) && c != '!') {}
    if (c != '!') {
        std::fprintf(stderr, "the door did not start\n");
        ::kill(pid, SIGKILL);
        return 1;
    }

    // The pty must be read, or the door's screen output fills it; so must a
    // viewer's socket.
    int viewer = -1;
    std::size_t viewerBytes = 0;
    auto idleFor = [&](int s) {
        auto end = Clock::now() + std::chrono::seconds(s);
        while (Clock::now() < end) {
            pollfd p[2] = {{master, POLLIN, 0}, {viewer, POLLIN, 0}};
            if (::poll(p, viewer >= 0 ? 2 : 1, 200) <= 0) continue;
            if (p[0].revents != 0) drainPty(master);
            char buf[16384];
            ssize_t n = 0;
            if (viewer >= 0 && p[1].revents != 0 && (n = ::read(viewer, buf, sizeof buf)) > 0)
                viewerBytes += static_cast<std::size_t>(n);
        }
    };

    double cpu0 = cpuSeconds(pid);
    auto t0 = Clock::now();
    idleFor(seconds);
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = cpuSeconds(pid) - cpu0;

    // Refresh gaps over the idle wait.
    char r = 'R';
    std::string report;
    if (::write(caller, &r, 1) == 1)
        while (readByte(caller, c, 3000) && c != '\n')
            report += c;
    unsigned long refreshes = 0, worstGap = 0;
    std::sscanf(report.c_str(), "%lu %lu", &refreshes, &worstGap);

    Latency line = measure(caller, caller, master, 30);
    Latency term = measure(master, caller, master, 30);

    // The same idle wait with a viewer attached.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/.kestrel/node-%d.sock", dir.c_str(),
                  static_cast<int>(pid));
    viewer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    double viewerCpu = -1, viewerWall = 0;
    const std::string hello =
        kestrel::host::codec::wire::encodeHello(kestrel::host::codec::wire::Request::attach);
    if (::connect(viewer, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::write(viewer, hello.data(), hello.size()) == static_cast<ssize_t>(hello.size())) {
        idleFor(2); // the first picture and the attach itself are not idle
        viewerBytes = 0;
        double v0 = cpuSeconds(pid);
        auto tv = Clock::now();
        idleFor(seconds);
        viewerWall = std::chrono::duration<double>(Clock::now() - tv).count();
        viewerCpu = cpuSeconds(pid) - v0;
    } else {
        std::fprintf(stderr, "no viewer: the node's monitor socket did not answer\n");
    }

    char q = 'Q';
    if (::write(caller, &q, 1) != 1) ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::error_code ec;
    fs::remove_all(dir, ec);

    std::printf("idle wait: %.1f s, CPU %.4f s = %.4f%% of one core\n", wall, cpu,
                100.0 * cpu / wall);
    std::printf("status refresh: %lu refreshes in the wait, longest gap %lu ms\n", refreshes,
                worstGap);
    std::printf("key from the caller's line taken after: median %.0f us, worst %.0f us\n",
                line.median, line.worst);
    std::printf("key from the sysop's terminal taken after: median %.0f us, worst %.0f us\n",
                term.median, term.worst);
    if (viewerCpu >= 0) {
        std::printf("idle wait, one viewer attached: %.1f s, CPU %.4f s = %.4f%% of one core "
                    "(%zu bytes of pictures sent)\n",
                    viewerWall, viewerCpu, 100.0 * viewerCpu / viewerWall, viewerBytes);
        std::printf("  the viewer's cost: %+.4f%% of one core (the idle wait without one as "
                    "reference)\n",
                    100.0 * viewerCpu / viewerWall - 100.0 * cpu / wall);
    }
    return 0;
}
