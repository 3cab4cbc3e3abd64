// The real kestrel binary on a board's socketpair, against what a caller or
// the system around the door can do to it: a flood of telnet requests from a
// caller who never reads, a telnet client that only answers, a file-size
// limit with SIGXFSZ at its default action, and standard output closed.
#include "process/launch.h"
#include "support/door_sys.h"
#include "support/node_directory.h"
#include "support/read_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_ASAN 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using kestrel::test::readUntil;
using Clock = std::chrono::steady_clock;

const std::string prompt = "Press any key to return to the BBS...";
const std::string finished = "Kestrel - Version 1.00 - Finished!";

struct Door {
    pid_t pid = -1;
    int caller = -1; // the caller's end of the socketpair
    int err = -1;    // the door's standard error
    std::string received, errors;
};

// The door's resident memory in KiB, from /proc; -1 when it cannot be read.
long rssKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
    return -1;
}

class HostileCaller : public kestrel::test::NodeDirectoryTest {
protected:
    void SetUp() override {
        NodeDirectoryTest::SetUp();
        write("node1/DOOR.SYS", kestrel::test::doorSys(1, 60));
    }

    // Starts the door on a socketpair (standard input and output), standard
    // error on a pipe; `inChild` runs in the child just before exec.
    Door start(
        const std::vector<std::string>& extra, const std::function<void()>& inChild = [] {}) {
        Door d;
        int sv[2], e[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        EXPECT_EQ(::pipe2(e, O_CLOEXEC), 0);
        kestrel::test::Launch l;
        l.argv = {KESTREL_BINARY};
        l.argv.insert(l.argv.end(), extra.begin(), extra.end());
        l.argv.push_back("/P" + (dir / "node1").string());
        l.argv.push_back("/N1");
        l.in = l.out = sv[1];
        l.err = e[1];
        l.closeOthers = true;
        l.cwd = dir;
        l.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
        l.beforeExec = inChild;
        d.pid = kestrel::test::launch(l);
        ::close(sv[1]);
        ::close(e[1]);
        d.caller = sv[0];
        d.err = e[0];
        return d;
    }

    // Waits for the door's end, reading what it sends; -1 when it did not
    // end within `ms` (it is killed then).
    static int finish(Door& d, int ms = 15000) {
        int status = kestrel::test::waitEnd(d.pid, std::chrono::milliseconds(ms), [&] {
            if (d.caller >= 0) readUntil(d.caller, d.received, "\x01never", 20);
            readUntil(d.err, d.errors, "\x01never", 1);
        });
        readUntil(d.err, d.errors, "\x01never", 50);
        if (d.caller >= 0) ::close(d.caller);
        ::close(d.err);
        d.caller = d.err = -1;
        return status;
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t end = text.find('\n', from);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(from, end - from));
            from = end + 1;
        }
        return out;
    }
};

TEST_F(HostileCaller, TelnetFloodFromACallerWhoNeverReads) {
    // IAC DO 99 over and over, never reading the answers: the door stops
    // reading once it owes the caller its limit, so the flood waits in the
    // kernel and the door's memory stays small. Then the caller reads and
    // presses a key: every request was answered once, and the run ends.
    Door d = start({});
    ASSERT_TRUE(readUntil(d.caller, d.received, prompt, 15000)) << d.received;
    const long before = rssKiB(d.pid);
    ASSERT_GT(before, 0);
    ::fcntl(d.caller, F_SETFL, O_NONBLOCK);
    std::string chunk;
    for (int i = 0; i < 21'000; ++i)
        chunk += "\xFF\xFD\x63";
    constexpr std::size_t cap = 64u << 20; // what a door with no bound takes in a few seconds
    std::size_t sent = 0, offset = 0;
    auto lastProgress = Clock::now(), began = Clock::now();
    while (sent < cap && Clock::now() - lastProgress < std::chrono::seconds(1) &&
           Clock::now() - began < std::chrono::seconds(30)) {
        ssize_t n = ::send(d.caller, chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            offset = (offset + static_cast<std::size_t>(n)) % chunk.size();
            lastProgress = Clock::now();
        } else {
            pollfd p{d.caller, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
    }
    const long after = rssKiB(d.pid);
    std::printf(
        "flood: %zu bytes taken before the door stopped reading; RSS %ld KiB, then %ld KiB\n", sent,
        before, after);
    // The door stopped taking requests: a few hundred KiB sit in the kernel.
    EXPECT_LT(sent, std::size_t{8} << 20) << "the door kept reading a caller it owes answers";
    EXPECT_LT(after - before, 8 * 1024) << "KiB grown by the flood";
#ifndef KESTREL_ASAN
    EXPECT_LT(after, 32 * 1024) << "KiB resident";
#endif
    ASSERT_EQ(::waitpid(d.pid, nullptr, WNOHANG), 0) << "the door ended under the flood";

    // Now the caller reads, and presses a key after the flood.
    std::atomic<std::size_t> received{0};
    std::string answers;
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            pollfd p{d.caller, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) break;
            ssize_t n = ::read(d.caller, buf, sizeof buf);
            if (n <= 0) break;
            answers.append(buf, static_cast<std::size_t>(n));
            received += static_cast<std::size_t>(n);
        }
    });
    while (offset % 3 != 0) { // the last request whole
        ssize_t n = ::send(d.caller, chunk.data() + offset, 3 - offset % 3, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            offset += static_cast<std::size_t>(n);
        } else {
            ::usleep(1000);
        }
    }
    ::fcntl(d.caller, F_SETFL, 0);
    ASSERT_EQ(::send(d.caller, "x", 1, MSG_NOSIGNAL), 1);
    int status = -1;
    for (int i = 0; i < 3000 && ::waitpid(d.pid, &status, WNOHANG) == 0; ++i)
        ::usleep(10'000);
    reader.join();
    ::close(d.caller);
    d.caller = -1;
    int ended = finish(d, 1000);
    if (status == -1) status = ended;
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << d.errors;
    // Each refused request got its WONT 99, and nothing else came meanwhile.
    std::size_t wonts = 0;
    for (std::size_t at = answers.find("\xFF\xFC\x63"); at != std::string::npos;
         at = answers.find("\xFF\xFC\x63", at + 3))
        ++wonts;
    EXPECT_EQ(wonts, sent / 3);
    EXPECT_EQ(logTexts().back(), finished);
}

TEST_F(HostileCaller, TelnetLeadsOnceWhenOnFromTheStart) {
    // A scripted telnet client that only answers. With telnet on from the
    // start the door's offers (WILL ECHO, WILL SGA, DO SGA) come before any
    // text, each once, and answers to them, agreed or refused, get none.
    // Telnet that came on from the peer's own request only answers it.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string peerFirst;
        bool agree;                        // the client's answers to the offers
        std::vector<std::string> fromDoor; // the door's telnet commands, in order
    } cases[] = {
        {"on, a client that agrees",
         {"--telnet=on"},
         "",
         true,
         {"\xFF\xFB\x01", "\xFF\xFB\x03", "\xFF\xFD\x03"}},
        {"on, a client that refuses",
         {"--telnet=on"},
         "",
         false,
         {"\xFF\xFB\x01", "\xFF\xFB\x03", "\xFF\xFD\x03"}},
        {"on from the peer's own request", {}, "\xFF\xFD\x01", true, {"\xFF\xFB\x01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "KESTREL.LOG");
        Door d = start(c.args);
        if (!c.peerFirst.empty()) {
            ASSERT_EQ(::write(d.caller, c.peerFirst.data(), c.peerFirst.size()),
                      static_cast<ssize_t>(c.peerFirst.size()));
        }
        std::vector<std::string> commands;
        std::string text; // all but the telnet commands
        std::size_t firstTextAt = std::string::npos;
        bool sawPrompt = false;
        std::size_t parsed = 0;
        auto take = [&] {
            // Answers what came, as a client does at once.
            while (parsed < d.received.size()) {
                auto b = static_cast<unsigned char>(d.received[parsed]);
                if (b == 0xFF) {
                    if (parsed + 1 >= d.received.size()) return;
                    auto verb = static_cast<unsigned char>(d.received[parsed + 1]);
                    if (verb == 0xFF) {
                        text += '\xFF';
                        parsed += 2;
                        continue;
                    }
                    if (parsed + 2 >= d.received.size()) return;
                    auto option = d.received[parsed + 2];
                    commands.push_back(d.received.substr(parsed, 3));
                    parsed += 3;
                    std::string answer = "\xFF";
                    if (verb == 0xFB) answer += c.agree ? '\xFD' : '\xFE';
                    if (verb == 0xFD) answer += c.agree ? '\xFB' : '\xFC';
                    if (answer.size() == 2) {
                        answer += option;
                        EXPECT_EQ(::write(d.caller, answer.data(), 3), 3);
                    }
                    continue;
                }
                if (firstTextAt == std::string::npos) firstTextAt = commands.size();
                text += d.received[parsed++];
            }
        };
        auto until = Clock::now() + std::chrono::seconds(15);
        while (!sawPrompt && Clock::now() < until) {
            readUntil(d.caller, d.received, "\x01never", 20);
            take();
            sawPrompt = text.find(prompt) != std::string::npos;
        }
        ASSERT_TRUE(sawPrompt) << text;
        if (c.peerFirst.empty()) { // the answer may come after the first text
            EXPECT_EQ(firstTextAt, c.fromDoor.size()) << "telnet commands before the first text";
        }
        ::usleep(200'000); // time for a wrong answer to an answer to come
        readUntil(d.caller, d.received, "\x01never", 50);
        take();
        ASSERT_EQ(::write(d.caller, "x", 1), 1);
        int status = finish(d);
        take();
        EXPECT_EQ(commands, c.fromDoor);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << d.errors;
        EXPECT_EQ(logTexts().back(), finished);
    }
}

TEST_F(HostileCaller, FileSizeLimitEndsTheRunWithItsError) {
    // A quota wrapper's RLIMIT_FSIZE with SIGXFSZ at its default action: a
    // log line past the limit is not written at all (the file is cut back),
    // and the run ends with the DOS write fault and one line on standard
    // error, not killed by the signal mid-line.
    Door full = start({});
    ASSERT_TRUE(readUntil(full.caller, full.received, prompt, 15000));
    const auto startSize = fs::file_size(dir / "KESTREL.LOG");
    ASSERT_EQ(::write(full.caller, "x", 1), 1);
    ASSERT_EQ(finish(full), 0);
    const auto fullSize = fs::file_size(dir / "KESTREL.LOG");
    ASSERT_GT(fullSize, startSize);

    for (auto limit : {std::uintmax_t{1}, startSize / 2, startSize - 1, fullSize - 1}) {
        SCOPED_TRACE("a limit of " + std::to_string(limit) + " bytes");
        fs::remove(dir / "KESTREL.LOG");
        Door d = start({}, [limit] {
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            ::setrlimit(RLIMIT_FSIZE, &r);
        });
        if (readUntil(d.caller, d.received, prompt, 15000)) {
            ASSERT_EQ(::write(d.caller, "x", 1), 1);
        }
        int status = finish(d);
        ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 29) << d.errors; // write fault
        auto errs = lines(d.errors);
        ASSERT_EQ(errs.size(), 1u) << d.errors;
        EXPECT_EQ(errs[0], "kestrel: cannot write " + (dir / "KESTREL.LOG").string() +
                               ": File too large (Runtime error 29: Disk write error)");
        std::string log;
        {
            std::ifstream in(dir / "KESTREL.LOG", std::ios::binary);
            log.assign(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_LE(log.size(), limit);
        if (!log.empty()) {
            EXPECT_TRUE(log.ends_with("\r\n")) << "a half line was left";
        }
    }
}

TEST_F(HostileCaller, ClosedStandardDescriptors) {
    // Standard output closed with the caller on standard input: no caller
    // line (exit 2, one line on standard error), and the caller gets nothing.
    {
        SCOPED_TRACE("standard output closed");
        Door d = start({}, [] { ::close(1); });
        int status = finish(d);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 2);
        auto errs = lines(d.errors);
        ASSERT_EQ(errs.size(), 1u) << d.errors;
        EXPECT_NE(errs[0].find("standard output is closed"), std::string::npos) << errs[0];
        EXPECT_EQ(d.received, "");
    }
    // Standard input and output closed, the caller's socket inherited as
    // descriptor 5: it is the line, and 0 and 1 hold /dev/null, not a socket
    // or file of the door's own.
    {
        SCOPED_TRACE("standard input and output closed, a socket inherited");
        Door d = start({}, [] {
            ::dup2(0, 5);
            ::close(0);
            ::close(1);
        });
        ASSERT_TRUE(readUntil(d.caller, d.received, prompt, 15000)) << d.errors;
        for (int fd : {0, 1}) {
            std::string link = "/proc/" + std::to_string(d.pid) + "/fd/" + std::to_string(fd);
            EXPECT_EQ(fs::read_symlink(link), "/dev/null") << fd;
        }
        ASSERT_EQ(::write(d.caller, "x", 1), 1);
        int status = finish(d);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << d.errors;
        EXPECT_EQ(logTexts().back(), finished);
    }
}

} // namespace
