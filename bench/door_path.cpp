// The door's real path: the kestrel binary with --console=none, started on a
// socketpair as a board starts it, sends a 4 MiB AVAIL.MSG to a plain (no
// ANSI) caller. Timed from the file's first byte to the prompt, beside a plain
// C writer of the same bytes in 80-byte and in 64 KiB writes to the same kind
// of socketpair, read by the same reader. At the prompt the node's memory is
// read from /proc. Last, in this process, the door's output is split into
// the send path (sendByte for every byte) and the local copy (the ANSI
// interpreter into video memory).
//
// Where a node's memory goes (both drivers alike): some 2.1 MiB resident at
// its peak, nearly all of it clean pages of the page cache that every node
// shares: 0.5 MiB of the program's code and constants, 1.4 MiB of the shared
// C library and the loader. They are far more than the code the door runs,
// because the kernel maps up to 16 cached neighbours of every page a fault
// touches. What each further node costs is its dirty pages, some 0.25 MiB:
// the heap (rings, strings), the anonymous memory (.bss and the PC's memory,
// of which only the pages the door uses are touched), the data and the tables
// the start-up relocates, the stack. Before iostreams left the host, libm was
// dropped and the linked-in C++ runtime lost its unused sections, the node
// held 2.9-3.2 MiB.
#include "app/modules.h"
#include "bench_host.h"
#include "comm/port.h"
#include "host/linux/lines.h"
#include "pc/machine.h"
#include "screen/ansi.h"
#include "session/output.h"
#include "setup/door_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kestrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t fileSize = 4u << 20;
const std::string prompt = "Press any key to return to the BBS...";

// 4 MiB of plain text lines of 78 characters and CR LF, numbered so that
// the first and the last line can be found in the stream.
std::string messageFile() {
    static const char words[] = "the sysop is available for chat, page from the main menu and "
                                "wait a minute or two while the board looks for the sysop ";
    std::string out;
    out.reserve(fileSize);
    for (unsigned n = 0; out.size() + 80 <= fileSize; ++n) {
        char head[16];
        std::snprintf(head, sizeof head, "%07u ", n);
        std::string line = head;
        for (std::size_t i = n % 37; line.size() < 78; ++i)
            line += words[i % (sizeof words - 1)];
        out += line + "\r\n";
    }
    out.resize(fileSize - 2, '.');
    out += "\r\n";
    return out;
}

// Reads `fd` until `last` has arrived; the time runs from the arrival of
// `first`. Searches only the new bytes (and a needle's length before them).
struct Reading {
    bool ok = false;
    double seconds = 0;
    std::string stream;
};
Reading readBetween(int fd, const std::string& first, const std::string& last, int timeoutMs) {
    Reading r;
    std::vector<char> buf(1 << 16);
    Clock::time_point start{}, deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool started = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return r;
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) return r;
        std::size_t from = r.stream.size();
        r.stream.append(buf.data(), static_cast<std::size_t>(n));
        if (!started) {
            std::size_t at = from > first.size() ? from - first.size() : 0;
            if (r.stream.find(first, at) != std::string::npos) {
                started = true;
                start = Clock::now();
            }
        }
        if (started) {
            std::size_t at = from > last.size() ? from - last.size() : 0;
            if (r.stream.find(last, at) != std::string::npos) {
                r.ok = true;
                r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
                return r;
            }
        }
    }
}

// The plain C writer: a child process writes the bytes in pieces of `piece`.
double plainWriter(const std::string& bytes, std::size_t piece) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(sv[0]);
        for (std::size_t done = 0; done < bytes.size();) {
            std::size_t n = std::min(piece, bytes.size() - done);
            ssize_t w = ::write(sv[1], bytes.data() + done, n);
            if (w <= 0) ::_exit(1);
            done += static_cast<std::size_t>(w);
        }
        ::_exit(0);
    }
    ::close(sv[1]);
    std::string first = bytes.substr(0, 8);
    std::string last = bytes.substr(bytes.size() - 80);
    Reading r = readBetween(sv[0], first, last, 60'000);
    ::close(sv[0]);
    ::waitpid(child, nullptr, 0);
    return r.ok ? static_cast<double>(bytes.size()) / r.seconds / 1e6 : 0;
}

std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "Key:   123 kB" lines of a /proc file, in kB.
std::map<std::string, long> procFields(const std::string& text) {
    std::map<std::string, long> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos || line.find(" kB") == std::string::npos) continue;
        out[line.substr(0, colon)] = std::atol(line.c_str() + colon + 1);
    }
    return out;
}

// Resident and private dirty kB by mapped file (or [heap], [stack],
// [anonymous]), from /proc/PID/smaps, largest resident first.
struct Mapping {
    std::string name;
    long rss = 0, privateDirty = 0;
};
std::vector<Mapping> memoryByMapping(pid_t pid) {
    std::istringstream in(fileText("/proc/" + std::to_string(pid) + "/smaps"));
    std::map<std::string, Mapping> sums;
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // A mapping's header starts with its address range ("5600-5610 r-xp ...").
        std::size_t dash = line.find('-');
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && dash < 17 &&
            line.find(':') > line.find(' ')) {
            std::istringstream h(line);
            std::string range, perms, offset, dev, inode;
            h >> range >> perms >> offset >> dev >> inode;
            std::getline(h, name);
            name.erase(0, name.find_first_not_of(' '));
            name = name.empty() ? "[anonymous]" : fs::path(name).filename().string();
            sums[name].name = name;
            continue;
        }
        if (line.rfind("Rss:", 0) == 0) sums[name].rss += std::atol(line.c_str() + 4);
        if (line.rfind("Private_Dirty:", 0) == 0)
            sums[name].privateDirty += std::atol(line.c_str() + 14);
    }
    std::vector<Mapping> out;
    for (const auto& [n, m] : sums)
        if (m.rss != 0) out.push_back(m);
    std::sort(out.begin(), out.end(),
              [](const Mapping& a, const Mapping& b) { return a.rss > b.rss; });
    return out;
}

// Where a node's resident memory goes, in kB. The program's clean pages are
// its code and constants in the page cache: every node running the binary
// maps the same ones, so they count once for a board however many nodes it
// runs. They come in windows of up to 16 pages (the kernel maps the cached
// neighbours of each page a fault touches), so they are far more than the
// code a run executes. Dirty pages are each node's own: the program's data
// and the tables relocated at start, the heap, the stack and the anonymous
// memory (.bss past the file's end, the PC's memory where the door touched
// it). A shared library is counted whole, as the program is in VmHWM.
struct Where {
    long code = 0, data = 0, libraries = 0, librariesDirty = 0, heap = 0, anonymous = 0, stack = 0,
         other = 0;
};
Where whereItGoes(const std::vector<Mapping>& maps) {
    const std::string program = fs::path(KESTREL_BINARY).filename().string();
    Where w;
    for (const Mapping& m : maps) {
        if (m.name == program) {
            w.code += m.rss - m.privateDirty;
            w.data += m.privateDirty;
        } else if (m.name.find(".so") != std::string::npos) {
            w.libraries += m.rss;
            w.librariesDirty += m.privateDirty;
        } else if (m.name == "[heap]") {
            w.heap += m.rss;
        } else if (m.name == "[anonymous]") {
            w.anonymous += m.rss;
        } else if (m.name == "[stack]") {
            w.stack += m.rss;
        } else {
            w.other += m.rss;
        }
    }
    return w;
}

// A binary linked moments ago has dirty pages in the page cache until the
// kernel writes them back (vm.dirty_expire_centisecs later, minutes on some
// machines), and smaps counts every one of them as the node's Private_Dirty.
// Written out first, they are clean, as an installed program's are.
void writeOut(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

struct DoorRun {
    double mbPerSecond = 0;
    std::map<std::string, long> rollup, status;
    std::vector<Mapping> mappings;
};

// One run of the binary in `dir` for a plain caller; memory read at the prompt.
DoorRun runDoor(const fs::path& dir, const std::string& file) {
    DoorRun out;
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return out;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(sv[0]);
        ::dup2(sv[1], 0);
        ::dup2(sv[1], 1);
        ::close(sv[1]);
        if (::chdir(dir.c_str()) != 0) ::_exit(120);
        std::string p = "/P" + dir.string();
        ::execl(KESTREL_BINARY, KESTREL_BINARY, "--console=none", "--scroll-lock=on", p.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(121);
    }
    ::close(sv[1]);
    Reading r = readBetween(sv[0], file.substr(0, 8), prompt, 120'000);
    if (r.ok) {
        out.mbPerSecond = static_cast<double>(file.size()) / r.seconds / 1e6;
        if (r.stream.find(file) == std::string::npos) {
            std::fprintf(stderr, "the caller did not receive the file unchanged\n");
            out.mbPerSecond = 0;
        }
        std::string proc = "/proc/" + std::to_string(pid);
        out.rollup = procFields(fileText(proc + "/smaps_rollup"));
        out.status = procFields(fileText(proc + "/status"));
        out.mappings = memoryByMapping(pid);
    } else {
        std::fprintf(stderr, "the door did not reach its prompt\n");
    }
    (void)!::write(sv[0], "x", 1);
    std::string rest;
    char buf[4096];
    while (::read(sv[0], buf, sizeof buf) > 0) {}
    ::close(sv[0]);
    ::waitpid(pid, nullptr, 0);
    return out;
}

std::string doorSys() {
    // COM1 at 38400, 60 minutes, no ANSI ("NG").
    std::string lines[] = {"COM1:", "38400", "8",          "1",       "38400",    "Y",        "Y",
                           "Y",     "Y",     "Edda Marsh", "Fenwick", "555-0101", "555-0101", "",
                           "100",   "12",    "01-15-1996", "3600",    "60",       "NG",       "24",
                           "N",     "",      "",           "",        "7",        "Z",        "0",
                           "0",     "0",     "9999"};
    std::string out;
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// --- The split inside one process: the host's real line on a socketpair that
// a child drains.
using bench::BenchHost;

struct Split {
    double whole = 0, send = 0, local = 0; // seconds
};

Split splitTimes(const std::string& file, bool fossil) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(sv[0]);
        std::vector<char> buf(1 << 16);
        while (::read(sv[1], buf.data(), buf.size()) > 0) {}
        ::_exit(0);
    }
    ::close(sv[1]);
    static BenchHost h;
    host::install(&h);
    auto line = host::linuxhost::lineOnDescriptors(
        sv[0], sv[0],
        host::linuxhost::LineSettings{host::codec::TelnetMode::off, host::codec::Charset::cp437,
                                      false});
    h.lines = {};
    h.lines[0] = line.get();

    std::vector<Text> lines;
    for (std::size_t at = 0; at < file.size();) {
        std::size_t end = file.find("\r\n", at);
        lines.emplace_back(std::string_view(file).substr(at, end - at));
        at = end + 2;
    }
    auto timed = [&](auto&& body) {
        pc::reset();
        app::resetModuleStates();
        setup::doorSession.localAnsi = true; // the local copy through the ANSI interpreter
        bench::openDoorPort(fossil);
        auto t0 = Clock::now();
        for (const auto& l : lines)
            body(l);
        if (!fossil) comm::drainOutput();
        line->finish(60'000);
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!fossil) comm::closePort();
        return s;
    };
    Split best{1e9, 1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        best.whole = std::min(best.whole, timed([](const Text& l) { session::doorWriteLine(l); }));
        best.send = std::min(best.send, timed([](const Text& l) {
                                 Text t = l;
                                 t.append("\r\n");
                                 session::sendRemote(t);
                             }));
        best.local = std::min(best.local, timed([](const Text& l) {
                                  Text t = l;
                                  t.append("\r\n");
                                  screen::ansiWrite(t);
                              }));
    }
    line.reset();
    ::close(sv[0]);
    ::waitpid(child, nullptr, 0);
    return best;
}

double mb(double seconds) {
    return static_cast<double>(fileSize) / seconds / 1e6;
}

} // namespace

// With an argument "fossil" or "uart" only the door runs with that driver are
// made and printed, for a profiler.
int main(int argc, char** argv) {
    std::string only = argc > 1 ? argv[1] : "";
    char pattern[] = "/tmp/kestrel-bench-door-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    fs::path dir = pattern;
    std::string file = messageFile();
    writeFile(dir / "AVAIL.MSG", file);
    writeFile(dir / "AVAIL.CLR", "\x1b[1;32mAvailable\x1b[0m\r\n");
    writeFile(dir / "NOTAVAIL.CLR", "\x1b[1;31mAway\x1b[0m\r\n");
    writeFile(dir / "NOTAVAIL.MSG", "Away\r\n");
    writeFile(dir / "DOOR.SYS", doorSys());
    writeOut(KESTREL_BINARY);

    // The machine is shared: best of three rounds, the ways taking turns.
    constexpr int rounds = 3;
    double small = 0, large = 0;
    DoorRun viaFossil, viaUart;
    for (int round = 0; round < rounds; ++round) {
        if (only.empty()) {
            small = std::max(small, plainWriter(file, 80));
            large = std::max(large, plainWriter(file, 64 * 1024));
        }
        for (bool fossil : {true, false}) {
            if (!only.empty() && fossil != (only == "fossil")) continue;
            writeFile(dir / "KESTREL.CTL", std::string("BBSTYPE DOORSYS\r\nSTATUS ON\r\n") +
                                               (fossil ? "" : "INTERNAL\r\n"));
            DoorRun r = runDoor(dir, file);
            DoorRun& best = fossil ? viaFossil : viaUart;
            if (r.mbPerSecond > best.mbPerSecond) best = r;
        }
    }

    std::printf("4 MiB AVAIL.MSG to a plain caller on a socketpair (best of %d rounds):\n", rounds);
    if (only.empty()) {
        std::printf("  plain C writer, 80-byte writes   %8.1f MB/s\n", small);
        std::printf("  plain C writer, 64 KiB writes    %8.1f MB/s\n", large);
    }
    for (bool fossil : {true, false}) {
        const DoorRun& r = fossil ? viaFossil : viaUart;
        if (!only.empty() && fossil != (only == "fossil")) continue;
        // The goal is the door as installed: its configuration's default
        // driver is the FOSSIL one; the own driver's send path has its goal
        // in bench_comm_throughput.
        std::printf("  kestrel --console=none, %-6s  %8.1f MB/s %s", fossil ? "FOSSIL" : "UART",
                    r.mbPerSecond, fossil ? "(goal 100)" : "(no goal) ");
        if (only.empty())
            std::printf("  %.2f x 80-byte, %.2f x 64 KiB", r.mbPerSecond / small,
                        r.mbPerSecond / large);
        std::printf("\n");
    }
    // Memory, the drivers side by side beside the goals for one node.
    auto kb = [](const std::map<std::string, long>& m, const char* k) {
        auto it = m.find(k);
        return it == m.end() ? -1L : it->second;
    };
    std::vector<std::pair<const char*, const DoorRun*>> runs;
    for (bool fossil : {true, false})
        if (only.empty() || fossil == (only == "fossil"))
            runs.emplace_back(fossil ? "FOSSIL" : "UART", fossil ? &viaFossil : &viaUart);
    auto row = [&](const char* what, auto&& value, const char* goal) {
        std::printf("  %-52s", what);
        for (const auto& [driver, r] : runs)
            std::printf(" %7ld kB", value(*r));
        std::printf(*goal != 0 ? "   %s\n" : "%s\n", goal);
    };
    std::printf("Node memory at the prompt (/proc/PID/status, smaps_rollup, smaps):\n");
    std::printf("  %-52s", "");
    for (const auto& [driver, r] : runs)
        std::printf(" %10s", driver);
    std::printf("\n");
    row(
        "VmHWM, the node's peak resident set",
        [&](const DoorRun& r) { return kb(r.status, "VmHWM"); }, "(goal <= 3072 kB)");
    row(
        "Private_Dirty, what every further node costs",
        [&](const DoorRun& r) { return kb(r.rollup, "Private_Dirty"); }, "(goal <= 512 kB)");
    row(
        "Rss", [&](const DoorRun& r) { return kb(r.rollup, "Rss"); }, "");
    std::printf("  where it goes:\n");
    row(
        "  program code and constants (page cache, shared)",
        [](const DoorRun& r) { return whereItGoes(r.mappings).code; }, "");
    row(
        "  program data and tables relocated at start",
        [](const DoorRun& r) { return whereItGoes(r.mappings).data; }, "");
    row(
        "  shared libraries, all pages",
        [](const DoorRun& r) { return whereItGoes(r.mappings).libraries; }, "");
    row(
        "  shared libraries, private dirty pages",
        [](const DoorRun& r) { return whereItGoes(r.mappings).librariesDirty; }, "");
    row(
        "  heap", [](const DoorRun& r) { return whereItGoes(r.mappings).heap; }, "");
    row(
        "  anonymous: .bss, the PC's memory touched",
        [](const DoorRun& r) { return whereItGoes(r.mappings).anonymous; }, "");
    row(
        "  stack", [](const DoorRun& r) { return whereItGoes(r.mappings).stack; }, "");
    row(
        "  other ([vdso])", [](const DoorRun& r) { return whereItGoes(r.mappings).other; }, "");
    for (const auto& [driver, r] : runs) {
        std::printf("  %s, resident kB (private dirty kB) by mapping:", driver);
        for (const Mapping& m : r->mappings)
            std::printf(" %s %ld (%ld);", m.name.c_str(), m.rss, m.privateDirty);
        std::printf("\n");
    }

    std::error_code ec;
    fs::remove_all(dir, ec);
    if (!only.empty()) return 0;
    std::printf("The door's output in one process, doorWriteLine for every line (best of 3):\n");
    for (bool fossil : {true, false}) {
        Split s = splitTimes(file, fossil);
        std::printf("  %-6s whole %6.1f ms (%6.1f MB/s) = send path %6.1f ms (%6.1f MB/s) + local "
                    "copy %6.1f ms (%6.1f MB/s); local copy %.0f%% of the sum\n",
                    fossil ? "FOSSIL" : "UART", s.whole * 1e3, mb(s.whole), s.send * 1e3,
                    mb(s.send), s.local * 1e3, mb(s.local), 100.0 * s.local / (s.send + s.local));
    }
    return 0;
}
