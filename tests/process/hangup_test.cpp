// The caller's line dies while the door waits for a key: each way ends the
// run with "Carrier Dropped", exit code 0, the terminal given back and the
// log kept, within a second.
#include "process/launch.h"
#include "support/descriptors.h"
#include "support/read_until.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrel::test::readUntil;
using Clock = std::chrono::steady_clock;

// The first three and the last close the test's end of the line in some form; sighup leaves the
// line open and signals the process.
enum class Way { socketClosed, socketReset, ptyHungUp, sighup, stdinEof };

struct Door {
    pid_t pid = -1;
    int console = -1;   // pty master of the sysop's terminal
    std::string screen; // what the terminal received
};

// Takes what is ready without waiting, as poll has a zero timeout. The break on an error or end of
// file is needed: a hung-up terminal keeps poll returning at once, and the loop would not end.
void drain(int fd, std::string& into) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        into.append(buf, static_cast<std::size_t>(n));
    }
}

class HangUpTest : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override {
        // Has to be a writable array, because mkdtemp puts the chosen name into it.
        char pattern[] = "/tmp/kestrel-hangup-XXXXXX";
        dir = ::mkdtemp(pattern);
        std::ofstream(dir / "KESTREL.CTL") << "BBSTYPE TAG\r\nINTERNAL\r\n";
        std::ofstream(dir / "DORINFO1.DEF")
            << "BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 "
               "BAUD,N,8,1\r\n\r\nJOHN\r\nSMITH\r\nTOWN\r\n1\r\n10\r\n60\r\n";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Starts the door on a pty console with `lineFd` as descriptor 3 (or as
    // standard input and output for the stdio line).
    // `farEnds` are the test's own descriptors, which the door must not hold.
    Door start(const std::string& lineOption, int lineFd, std::vector<int> farEnds,
               int stdinFd = -1, int stdoutFd = -1) {
        Door d;
        int slave = -1;
        EXPECT_EQ(::openpty(&d.console, &slave, nullptr, nullptr, nullptr), 0);
        kestrel::test::closeOnExec(d.console);
        kestrel::test::closeOnExec(slave);
        kestrel::test::Launch l;
        l.argv = {std::string(KESTREL_HELPER_DIR) + "/session_wait", lineOption, "--console=tty",
                  "--scroll-lock=off"};
        l.terminal = slave; // as forkpty: a new session, the pty its controlling terminal
        l.atStart = [&farEnds] {
            for (int fd : farEnds)
                ::close(fd);
        };
        if (lineFd >= 0) l.inherit = {{lineFd, 3}};
        l.in = stdinFd;
        l.out = stdoutFd;
        l.cwd = dir;
        d.pid = kestrel::test::launch(l);
        ::close(slave);
        return d;
    }

    // Waits for the door's end; gives its exit status and the milliseconds it took.
    int finish(Door& d, double& ms, Clock::time_point since) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(10) -
                                                                          (Clock::now() - since));
        int status = kestrel::test::waitEnd(d.pid, left, [&] {
            drain(d.console, d.screen);
            ::usleep(2000);
        });
        if (status == -1) {
            ms = 1e9;
            return -1;
        }
        ms = std::chrono::duration<double, std::milli>(Clock::now() - since).count();
        drain(d.console, d.screen);
        return status;
    }

    fs::path dir;
};

TEST_P(HangUpTest, EndsTheWaitWithCarrierDropped) {
    Way way = GetParam();
    int callerEnd = -1; // the far end we kill
    Door d;
    int ptyMaster = -1, ptySlave = -1;
    int doorOutput = -1; // the stdio line's output, read until the end

    if (way == Way::socketClosed || way == Way::sighup) {
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        d = start("--line=fd:3", sv[1], {sv[0]});
        ::close(sv[1]);
        callerEnd = sv[0];
    } else if (way == Way::socketReset) {
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        ::listen(listener, 1);
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        d = start("--line=fd:3", server, {client});
        ::close(server);
        callerEnd = client;
    } else if (way == Way::ptyHungUp) {
        int slave = -1;
        ASSERT_EQ(::openpty(&ptyMaster, &slave, nullptr, nullptr, nullptr), 0);
        kestrel::test::closeOnExec(ptyMaster);
        kestrel::test::closeOnExec(slave);
        std::string path = ::ttyname(slave);
        d = start("--line=tty:" + path, -1, {ptyMaster});
        // Held until the door has opened the line by its path: with no slave
        // open at all, the master reads as hung up.
        ptySlave = slave;
        callerEnd = ptyMaster;
    } else {
        int in[2], out[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        d = start("--line=stdio", -1, {in[1], out[0]}, in[0], out[1]);
        ::close(in[0]);
        ::close(out[1]);
        callerEnd = in[1];
        // The door's output comes on out[0]; the test reads the readiness there.
        std::string got;
        ASSERT_TRUE(readUntil(out[0], got, "ready", 5000)) << got;
        doorOutput = out[0];
    }
    ASSERT_GT(d.pid, 0);
    if (way != Way::stdinEof) {
        std::string got;
        ASSERT_TRUE(readUntil(callerEnd, got, "ready", 5000)) << got;
    }
    if (ptySlave >= 0) ::close(ptySlave);
    // Let the door settle into its key wait.
    ::usleep(200'000);
    drain(d.console, d.screen);
    termios before{};
    ASSERT_EQ(::tcgetattr(d.console, &before), 0);

    auto since = Clock::now();
    switch (way) {
    case Way::socketClosed:
    case Way::ptyHungUp:
    case Way::stdinEof: ::close(callerEnd); break;
    case Way::socketReset: {
        linger lg{1, 0}; // close with a reset
        ::setsockopt(callerEnd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        ::close(callerEnd);
        break;
    }
    case Way::sighup: ::kill(d.pid, SIGHUP); break;
    }
    double ms = 0;
    int status = finish(d, ms, since);
    if (way == Way::sighup) ::close(callerEnd);
    if (doorOutput >= 0) ::close(doorOutput);

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(ms, 1000.0);
    EXPECT_NE(d.screen.find("Carrier Dropped, returning to BBS."), std::string::npos);
    // The terminal is back in its normal mode: line editing and echo.
    termios after{};
    ASSERT_EQ(::tcgetattr(d.console, &after), 0);
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
    std::ifstream log(dir / "KESTREL.LOG");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_EQ(text.str(), "waiting for the caller\r\n");
    ::close(d.console);
}

INSTANTIATE_TEST_SUITE_P(EveryWay, HangUpTest,
                         ::testing::Values(Way::socketClosed, Way::socketReset, Way::ptyHungUp,
                                           Way::sighup, Way::stdinEof),
                         [](const ::testing::TestParamInfo<Way>& way) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ from each other, so each new way needs its own name here.
                             switch (way.param) {
                             case Way::socketClosed: return std::string("SocketClosed");
                             case Way::socketReset: return std::string("SocketReset");
                             case Way::ptyHungUp: return std::string("PtyHungUp");
                             case Way::sighup: return std::string("Sighup");
                             case Way::stdinEof: return std::string("StdinEof");
                             }
                             return std::string("Unknown");
                         });

} // namespace
