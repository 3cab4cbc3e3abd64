// Idle nodes as a board starts them: the kestrel binary on a socketpair as
// standard input and output, a DOOR.SYS given with /P, no host option, no
// terminal, no viewer, all in one door directory. Measured once each node
// waits at "Press any key": wake-ups a second (the kernel's count of
// voluntary context switches), CPU over the wait and private dirty memory
// per node, for one node and for many, beside the same number of bare
// poll() loops (a process that blocks on its socket and nothing else) run
// at the same time; then the time from a caller's key to the door's first
// answer (the closing it sends) and to its end.
//
//   bench_idle [seconds] [nodes] [reference-binary]
//
// Defaults: 20 seconds, 50 nodes. A reference binary (another build of
// kestrel, e.g. the main branch) is measured the same way in the same run,
// and its figures printed beside this build's.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string prompt = "Press any key to return to the BBS...";

struct Node {
    pid_t pid = -1;
    int caller = -1;
    std::string seen;
};

std::string doorSys(int node) {
    const char* lines[] = {"COM1:", "38400", "8",          nullptr,   "38400",    "Y",        "Y",
                           "Y",     "Y",     "Edda Marsh", "Fenwick", "555-0101", "555-0101", "",
                           "100",   "12",    "01-15-1996", "3600",    "60",       "GR",       "24",
                           "N",     "",      "",           "",        "7",        "Z",        "0",
                           "0",     "0",     "9999"};
    std::string out;
    for (const char* l : lines)
        out += (l == nullptr ? std::to_string(node) : std::string(l)) + "\r\n";
    return out;
}

void writeFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

fs::path makeDoorDir() {
    char pattern[] = "/tmp/kestrel-bench-idle-XXXXXX";
    fs::path dir = ::mkdtemp(pattern);
    writeFile(dir / "KESTREL.CTL", "BBSTYPE DOORSYS\r\nINTERNAL\r\nSTATUS ON\r\n");
    writeFile(dir / "AVAIL.CLR", "\x1b[1;32mAvailable\x1b[0m\r\n");
    writeFile(dir / "AVAIL.MSG", "Available\r\n");
    writeFile(dir / "NOTAVAIL.CLR", "\x1b[1;31mAway\x1b[0m\r\nCome back later.\r\n");
    writeFile(dir / "NOTAVAIL.MSG", "Away\r\n");
    return dir;
}

// Reads what is there within `ms`; true when `text` has been seen.
bool readUntil(Node& n, const std::string& text, int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (n.seen.find(text) == std::string::npos) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0) return false;
        pollfd p{n.caller, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        char buf[4096];
        ssize_t got = ::read(n.caller, buf, sizeof buf);
        if (got <= 0) return false;
        n.seen.append(buf, static_cast<std::size_t>(got));
    }
    return true;
}

Node startDoor(const std::string& binary, const fs::path& dir, int node) {
    std::string nodeDir = "node" + std::to_string(node);
    writeFile(dir / nodeDir / "DOOR.SYS", doorSys(node));
    int sv[2];
    Node n;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return n;
    n.pid = ::fork();
    if (n.pid == 0) {
        ::dup2(sv[1], 0);
        ::dup2(sv[1], 1);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, 2);
        if (::chdir(dir.c_str()) != 0) ::_exit(120);
        ::setsid(); // a board's node: no controlling terminal of ours
        std::string p = "/P" + (dir / nodeDir).string();
        std::string nn = "/N" + std::to_string(node);
        ::execl(binary.c_str(), binary.c_str(), p.c_str(), nn.c_str(), static_cast<char*>(nullptr));
        ::_exit(121);
    }
    ::close(sv[1]);
    n.caller = sv[0];
    return n;
}

// The reference: a C program of its own that blocks in poll() on its
// socket, as an idle node at its best would.
Node startBarePoll() {
    int sv[2];
    Node n;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return n;
    n.pid = ::fork();
    if (n.pid == 0) {
        ::dup2(sv[1], 0);
        ::execl(BARE_POLL_BINARY, BARE_POLL_BINARY, static_cast<char*>(nullptr));
        ::_exit(121);
    }
    ::close(sv[1]);
    n.caller = sv[0];
    return n;
}

std::uint64_t statusField(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::size_t len = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, len, name) == 0 && line.size() > len && line[len] == ':')
            return std::strtoull(line.c_str() + len + 1, nullptr, 10);
    return 0;
}

double cpuSeconds(pid_t pid) {
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    return (sched >> ns) ? ns / 1e9 : 0;
}

// Private dirty KiB (anonymous pages and copied file pages) of a process.
std::uint64_t privateDirtyKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    std::uint64_t value = 0;
    while (in >> key) {
        if (key == "Private_Dirty:") {
            in >> value;
            return value;
        }
    }
    return 0;
}

// The same by where it lies: the program's relocated read-only data (the
// pages the start-up relocates, then seals), its .data and .bss (the zeroed
// mapping that follows the file's writable one), the heap, the stack, the C
// library and the dynamic loader (their data, relocated data and zeroed
// data), and other anonymous memory (the emulated PC's memory, the thread's
// TLS block).
enum Region : std::size_t { relro, data, bss, heap, stack, libc, anon, regionCount };
const char* const regionNames[regionCount] = {"relro", ".data",      ".bss", "heap",
                                              "stack", "libc+ld.so", "anon"};
using Breakdown = std::array<std::uint64_t, regionCount>;

Breakdown dirtyByRegion(pid_t pid, const std::string& binary) {
    Breakdown b{};
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    std::string program = fs::weakly_canonical(binary).string();
    Region current = anon;
    std::string lastFile; // the file of the mapping just before an anonymous one
    bool lastWritable = false;
    std::uint64_t lastEnd = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, dev, inode, path;
        fields >> range >> perms;
        if (range.find('-') != std::string::npos && range.back() != ':') {
            fields >> offset >> dev >> inode >> path;
            bool writable = perms.size() > 1 && perms[1] == 'w';
            std::size_t dash = range.find('-');
            std::uint64_t start = std::strtoull(range.substr(0, dash).c_str(), nullptr, 16);
            // Zeroed data follows its file's writable mapping directly.
            bool follows = start == lastEnd && lastWritable;
            if (path == "[heap]")
                current = heap;
            else if (path == "[stack]")
                current = stack;
            else if (path == program)
                current = writable ? data : relro;
            else if (!path.empty() && path[0] == '/')
                current = libc;
            else if (follows && lastFile == program)
                current = bss;
            else if (follows && !lastFile.empty())
                current = libc;
            else
                current = anon;
            lastFile = path.empty() || path[0] != '/' ? std::string() : path;
            lastWritable = writable;
            lastEnd = std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
            continue;
        }
        if (range == "Private_Dirty:") b[current] += std::strtoull(perms.c_str(), nullptr, 10);
    }
    return b;
}

struct Figures {
    double wakeupsPerNodeSecond = 0;
    double cpuPercentAll = 0; // of one core, all nodes together
    std::uint64_t medianDirtyKiB = 0;
    Breakdown medianByRegion{}; // each region's median over the nodes
    double keyToAnswerMsMedian = -1;
    double keyToEndMsMedian = -1;
};

Figures measure(const std::vector<Node>& nodes, int seconds, const std::string& binary) {
    std::vector<std::uint64_t> v0, v1;
    std::vector<double> c0, c1;
    for (const Node& n : nodes) {
        v0.push_back(statusField(n.pid, "voluntary_ctxt_switches"));
        c0.push_back(cpuSeconds(n.pid));
    }
    auto t0 = Clock::now();
    ::sleep(static_cast<unsigned>(seconds));
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    Figures f;
    double wakes = 0, cpu = 0;
    std::vector<std::uint64_t> dirty;
    std::array<std::vector<std::uint64_t>, regionCount> byRegion;
    // Pages not yet written back to their files count as dirty: the
    // figures are taken once the kernel has written them.
    ::sync();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        wakes += static_cast<double>(statusField(nodes[i].pid, "voluntary_ctxt_switches") - v0[i]);
        cpu += cpuSeconds(nodes[i].pid) - c0[i];
        dirty.push_back(privateDirtyKiB(nodes[i].pid));
        Breakdown b = dirtyByRegion(nodes[i].pid, binary.empty() ? BARE_POLL_BINARY : binary);
        for (std::size_t r = 0; r < regionCount; ++r)
            byRegion[r].push_back(b[r]);
    }
    for (std::size_t r = 0; r < regionCount; ++r) {
        std::sort(byRegion[r].begin(), byRegion[r].end());
        f.medianByRegion[r] = byRegion[r][byRegion[r].size() / 2];
    }
    std::sort(dirty.begin(), dirty.end());
    f.wakeupsPerNodeSecond = wakes / static_cast<double>(nodes.size()) / wall;
    f.cpuPercentAll = 100.0 * cpu / wall;
    f.medianDirtyKiB = dirty.empty() ? 0 : dirty[dirty.size() / 2];
    return f;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sends a key to every node in turn and times it to the door's first byte
// after it and to the door's end (the process gone); medians in ms.
void keyToEnd(std::vector<Node>& nodes, Figures& f) {
    std::vector<double> ms, answer;
    for (Node& n : nodes) {
        auto t0 = Clock::now();
        if (::write(n.caller, "x", 1) != 1) continue;
        pollfd first{n.caller, POLLIN, 0};
        if (::poll(&first, 1, 10'000) > 0)
            answer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        int status = 0;
        for (;;) {
            pid_t r = ::waitpid(n.pid, &status, WNOHANG);
            if (r == n.pid) break;
            pollfd p{n.caller, POLLIN, 0};
            if (::poll(&p, 1, 1) > 0) {
                char buf[4096];
                if (::read(n.caller, buf, sizeof buf) <= 0) {
                    ::waitpid(n.pid, &status, 0);
                    break;
                }
            }
            if (Clock::now() - t0 > std::chrono::seconds(10)) {
                ::kill(n.pid, SIGKILL);
                ::waitpid(n.pid, &status, 0);
                break;
            }
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ::close(n.caller);
        n.caller = -1;
        n.pid = -1;
    }
    f.keyToAnswerMsMedian = median(answer);
    f.keyToEndMsMedian = median(ms);
}

void stopAll(std::vector<Node>& nodes) {
    for (Node& n : nodes) {
        if (n.pid > 0) {
            ::kill(n.pid, SIGKILL);
            ::waitpid(n.pid, nullptr, 0);
        }
        if (n.caller >= 0) ::close(n.caller);
    }
    nodes.clear();
}

// One round: `count` nodes of `binary` (or bare poll loops when empty).
bool round(const std::string& binary, int count, int seconds, Figures& f) {
    fs::path dir = makeDoorDir();
    std::vector<Node> nodes;
    for (int i = 1; i <= count; ++i)
        nodes.push_back(binary.empty() ? startBarePoll() : startDoor(binary, dir, i));
    bool ok = true;
    if (!binary.empty())
        for (Node& n : nodes)
            ok = ok && readUntil(n, prompt, 30'000);
    if (!ok) {
        std::fprintf(stderr, "bench_idle: a node of %s did not reach its prompt\n", binary.c_str());
    } else {
        ::sleep(1); // into the wait
        f = measure(nodes, seconds, binary);
        if (!binary.empty()) keyToEnd(nodes, f);
    }
    stopAll(nodes);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok;
}

void print(const char* what, int count, const Figures& f) {
    std::printf("  %-28s %3d node(s): %8.3f wake-ups/s per node, CPU %7.4f%% of one core "
                "together, private dirty %4llu KiB (median)",
                what, count, f.wakeupsPerNodeSecond, f.cpuPercentAll,
                static_cast<unsigned long long>(f.medianDirtyKiB));
    std::printf("\n  %-28s              private dirty KiB by region (medians):", "");
    for (std::size_t r = 0; r < regionCount; ++r)
        std::printf(" %s %llu", regionNames[r],
                    static_cast<unsigned long long>(f.medianByRegion[r]));
    if (f.keyToEndMsMedian >= 0)
        std::printf("\n  %-28s              a caller's key: first answer after %.2f ms, the door "
                    "ended after %.1f ms (medians)",
                    "", f.keyToAnswerMsMedian, f.keyToEndMsMedian);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    int many = argc > 2 ? std::atoi(argv[2]) : 50;
    std::string reference = argc > 3 ? argv[3] : "";
    if (seconds <= 0) seconds = 20;
    if (many <= 0) many = 50;
    ::signal(SIGPIPE, SIG_IGN);
    double load[3] = {};
    if (::getloadavg(load, 3) > 0) std::printf("load average at start: %.2f\n", load[0]);
    std::printf("idle nodes at their prompt, %d s each:\n", seconds);
    for (int count : {1, many}) {
        Figures f;
        if (round(KESTREL_BINARY, count, seconds, f)) print("this build", count, f);
        if (!reference.empty() && round(reference, count, seconds, f))
            print("reference build", count, f);
        if (round("", count, seconds, f)) print("bare poll() loop", count, f);
    }
    return 0;
}
