// The real kestrel binary started the ways Linux boards start a door, with
// no host option at all (only /N and /P): under forkpty (the pty the door's
// controlling terminal, cooked or raw), on a pty that is not its controlling
// terminal, on a socketpair, on a pipe pair, with the caller's TCP socket
// inherited as descriptor 5 and standard input on /dev/null, on a loopback
// relay socket, and connecting to a board's listening port. Every style must
// give the caller the bytes the socketpair gives, log the run, end with exit
// code 0 on hang-up and on SIGHUP within a second, and give a terminal its
// mode back.
#include "process/launch.h"
#include "support/descriptors.h"
#include "support/door_sys.h"
#include "support/node_directory.h"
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
#include <regex>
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

const std::string prompt = "Press any key to return to the BBS...";
const std::string creditsEnd = "290\x1b[0m\x1b[255D\r\n";

// The shared DOOR.SYS with line 1, the port, as given.
std::string doorSys(const std::string& port) {
    std::string text = kestrel::test::doorSys(1, 60);
    return port + text.substr(text.find("\r\n"));
}

enum class Style {
    forkptyCooked,
    forkptyRaw,
    ptyNotControlling,
    socketpair,
    pipes,
    inheritedTelnet,
    loopbackRelay,
    tcpConnect,
    door32Handle,
    door32HandleNullStdin
};

struct Launch {
    const char* name;
    Style style;
    const char* port = "COM1:";     // DOOR.SYS line 1
    const char* host = "127.0.0.1"; // what tcp:HOST:PORT names (tcpConnect)
};

// GoogleTest's printer hook: the case's name, not its bytes.
// NOLINTNEXTLINE(readability-identifier-naming)
void PrintTo(const Launch& l, std::ostream* os) {
    *os << l.name;
}

// Takes telnet off what a telnet client receives: commands and their
// options, IAC IAC as one 255, CR NUL as CR.
std::string withoutTelnet(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        auto b = static_cast<unsigned char>(in[i]);
        if (b == 0xFF && i + 1 < in.size()) {
            auto c = static_cast<unsigned char>(in[i + 1]);
            if (c == 0xFF) {
                out += '\xFF';
                ++i;
            } else if (c >= 0xFB && c <= 0xFE) {
                i += 2;
            } else if (c == 0xFA) {
                std::size_t end = in.find("\xFF\xF0", i);
                i = end == std::string::npos ? in.size() : end + 1;
            } else {
                ++i;
            }
            continue;
        }
        if (b == '\r' && i + 1 < in.size() && in[i + 1] == '\0') {
            out += '\r';
            ++i;
            continue;
        }
        out += in[i];
    }
    return out;
}

struct Door {
    pid_t pid = -1;
    int caller = -1;    // the caller's end: read and write (write end of a pipe pair apart)
    int callerOut = -1; // pipes: where the caller's keys go
    int slave = -1;     // ptys: the test keeps the slave to read its mode
    termios before{}, after{};
    bool afterRead = false;
    std::string received;
    int listener = -1;
    int unused = -1; // door32 styles: the end that is not the caller's line
};

class NodeDirectory : public kestrel::test::NodeDirectoryTest {
protected:
    // The door for node 1, in the node directory, availability off.
    kestrel::test::Launch door(const std::vector<std::string>& extra) const {
        kestrel::test::Launch l = program(extra);
        l.argv.push_back("/P" + (dir / "node1").string());
        l.argv.push_back("/N1");
        l.env = {{"ASAN_OPTIONS", "detect_leaks=0"}};
        return l;
    }

    // A board's listening socket on a free loopback port, its address in `addr`.
    static int listenOnLoopback(sockaddr_in& addr) {
        int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        return listener;
    }

    // Starts `l` with a descriptor open on /dev/null as standard input and output.
    static pid_t launchOnNull(kestrel::test::Launch l) {
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        l.in = l.out = null;
        pid_t pid = kestrel::test::launch(l);
        ::close(null);
        return pid;
    }

    Door start(const Launch& l, const std::vector<std::string>& extra = {}) {
        if (!fs::exists(dir / "node1/DOOR.SYS")) write("node1/DOOR.SYS", doorSys(l.port));
        Door d;
        switch (l.style) {
        case Style::door32Handle:
        case Style::door32HandleNullStdin: {
            // One package's way (a stdio door mode): standard input and
            // output are the pty it made for the door, which it feeds from
            // the caller's socket it keeps reading itself; that socket is
            // still open in the door as descriptor 5, named in DOOR32.SYS
            // line 2, with comm type 0 written for every caller. The pty is
            // the line. With standard input on /dev/null the handle is.
            write("KESTREL.CTL", "BBSTYPE DOOR32\r\nSTATUS ON\r\n");
            write("node1/DOOR32.SYS", "0\r\n5\r\n38400\r\nSome BBS 1.0\r\n1\r\nEdda "
                                      "Marsh\r\nedda\r\n100\r\n60\r\n1\r\n1\r\n");
            const bool onPty = l.style == Style::door32Handle;
            int sv[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
            int master = -1, slave = -1;
            winsize ws{25, 80, 0, 0};
            EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
            kestrel::test::closeOnExec(master);
            kestrel::test::closeOnExec(slave);
            ::tcgetattr(slave, &d.before);
            kestrel::test::Launch door32 = door(extra);
            door32.inherit = {{sv[1], 5}};
            if (onPty) {
                door32.terminal = slave;
                d.pid = kestrel::test::launch(door32);
            } else {
                door32.newSession = true;
                d.pid = launchOnNull(door32);
            }
            ::close(sv[1]);
            if (onPty) {
                d.caller = master;
                d.slave = slave;
                d.unused = sv[0];
            } else {
                ::close(slave);
                d.caller = sv[0];
                d.unused = master;
            }
            ::fcntl(d.unused, F_SETFL, O_NONBLOCK);
            break;
        }
        case Style::forkptyCooked:
        case Style::forkptyRaw:
        case Style::ptyNotControlling: {
            int master = -1, slave = -1;
            winsize ws{25, 80, 0, 0};
            EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
            kestrel::test::closeOnExec(master);
            kestrel::test::closeOnExec(slave);
            if (l.style == Style::forkptyRaw) {
                termios t{};
                ::tcgetattr(slave, &t);
                ::cfmakeraw(&t);
                ::tcsetattr(slave, TCSANOW, &t);
            }
            ::tcgetattr(slave, &d.before);
            kestrel::test::Launch onPty = door(extra);
            if (l.style == Style::ptyNotControlling) {
                onPty.newSession = true; // no controlling terminal at all
                onPty.in = onPty.out = onPty.err = slave;
            } else {
                onPty.terminal = slave; // as forkpty: new session, pty controlling
            }
            d.pid = kestrel::test::launch(onPty);
            d.caller = master;
            d.slave = slave;
            break;
        }
        case Style::socketpair: {
            int sv[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
            kestrel::test::Launch onSocket = door(extra);
            onSocket.in = onSocket.out = sv[1];
            d.pid = kestrel::test::launch(onSocket);
            ::close(sv[1]);
            d.caller = sv[0];
            break;
        }
        case Style::pipes: {
            int in[2], out[2];
            EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
            EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
            kestrel::test::Launch onPipes = door(extra);
            onPipes.in = in[0];
            onPipes.out = out[1];
            d.pid = kestrel::test::launch(onPipes);
            ::close(in[0]);
            ::close(out[1]);
            d.caller = out[0];
            d.callerOut = in[1];
            break;
        }
        case Style::inheritedTelnet:
        case Style::loopbackRelay: {
            sockaddr_in addr{};
            int listener = listenOnLoopback(addr);
            int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (l.style == Style::inheritedTelnet) {
                // A telnet client opens with its negotiation.
                const char hello[] = "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x18";
                EXPECT_EQ(::send(client, hello, sizeof hello - 1, 0), 9);
            }
            kestrel::test::Launch onTcp = door(extra);
            if (l.style == Style::inheritedTelnet) {
                // The board's own listening socket comes along as well.
                onTcp.inherit = {{server, 5}, {listener, 6}};
                d.pid = launchOnNull(onTcp);
            } else {
                onTcp.in = onTcp.out = server;
                d.pid = kestrel::test::launch(onTcp);
            }
            ::close(server);
            ::close(listener);
            d.caller = client;
            break;
        }
        case Style::tcpConnect: {
            sockaddr_in addr{};
            int listener = listenOnLoopback(addr);
            std::vector<std::string> args = extra;
            args.push_back(std::string("--line=tcp:") + l.host + ":" +
                           std::to_string(ntohs(addr.sin_port)));
            d.pid = launchOnNull(door(args));
            pollfd p{listener, POLLIN, 0};
            EXPECT_EQ(::poll(&p, 1, 10000), 1);
            d.caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ::close(listener);
            break;
        }
        }
        return d;
    }

    void send(Door& d, const std::string& bytes) {
        int fd = d.callerOut >= 0 ? d.callerOut : d.caller;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    void hangUp(Door& d) {
        if (d.callerOut >= 0) ::close(d.callerOut);
        d.callerOut = -1;
        ::close(d.caller);
        d.caller = -1;
    }

    // Waits for the door's end; -1 when it did not end within `ms`.
    int finish(Door& d, int ms = 10000) {
        int status = kestrel::test::waitEnd(d.pid, std::chrono::milliseconds(ms), [&] {
            if (d.caller >= 0)
                readUntil(d.caller, d.received, "\x01never", 20);
            else
                ::usleep(5000);
        });
        if (status != -1 && d.slave >= 0) d.afterRead = ::tcgetattr(d.slave, &d.after) == 0;
        if (d.caller >= 0) {
            readUntil(d.caller, d.received, "\x01never", 100);
            hangUp(d);
        }
        if (d.callerOut >= 0) ::close(d.callerOut);
        if (d.unused >= 0) {
            // Nothing of the caller's session goes the other way.
            char buf[256];
            EXPECT_LE(::read(d.unused, buf, sizeof buf), 0);
            ::close(d.unused);
        }
        return status;
    }

    // The mode the door left on its pty, read when it ended and before the
    // test closed the master (which hangs the pty up).
    static bool modeGivenBack(const Door& d) {
        const termios& now = d.after;
        if (!d.afterRead) return false;
        return now.c_iflag == d.before.c_iflag && now.c_oflag == d.before.c_oflag &&
               now.c_lflag == d.before.c_lflag && now.c_cflag == d.before.c_cflag;
    }

    // Runs the door on a socketpair with standard error on a pipe; gives the
    // exit code, and standard error and output in `err` and `out`. `stdinNull`:
    // standard input and output on /dev/null instead, `inherit` handed over
    // as descriptors 5, 6, ...
    int runCaptured(const std::vector<std::string>& args, std::string& err, std::string& out,
                    bool stdinNull = false, const std::vector<int>& inherit = {}) {
        kestrel::test::Launch l = program(args);
        // Only what a board hands over: 0-2 and the inherited from 5 on.
        for (std::size_t i = 0; i < inherit.size(); ++i)
            l.inherit.emplace_back(inherit[i], 5 + static_cast<int>(i));
        l.closeOthers = true;
        int null = stdinNull ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
        if (stdinNull) l.in = l.out = null;
        kestrel::test::Ended e = kestrel::test::runToEnd(l, std::chrono::seconds(15));
        if (null >= 0) ::close(null);
        err = e.err;
        out = e.out;
        return e.code;
    }

    // The door with `args` alone, in the node directory.
    kestrel::test::Launch program(const std::vector<std::string>& args) const {
        kestrel::test::Launch l;
        l.argv = {KESTREL_BINARY};
        l.argv.insert(l.argv.end(), args.begin(), args.end());
        l.cwd = dir;
        return l;
    }

    std::string callerView(const Launch& l, const std::string& received) const {
        return l.style == Style::inheritedTelnet ? withoutTelnet(received) : received;
    }
};

class LaunchTest : public NodeDirectory, public ::testing::WithParamInterface<Launch> {};

using kestrel::test::runStart;

// What the caller receives on a socketpair, the reference for every style.
std::string& reference() {
    static std::string bytes;
    return bytes;
}

TEST_P(LaunchTest, ServesTheCallerAndEndsOnHangUp) {
    const Launch& l = GetParam();
    if (reference().empty()) {
        Door d = start({"socketpair", Style::socketpair});
        ASSERT_TRUE(readUntil(d.caller, d.received, prompt, 15000)) << d.received;
        send(d, "x");
        ASSERT_EQ(finish(d), 0);
        reference() = d.received;
        fs::remove(dir / "KESTREL.LOG");
    }

    {
        SCOPED_TRACE("a full run");
        Door d = start(l);
        ASSERT_GE(d.caller, 0);
        ASSERT_TRUE(readUntil(d.caller, d.received, prompt, 15000)) << d.received;
        EXPECT_EQ(d.received.find("\x1b[?1049h"), std::string::npos) << "the sysop's screen";
        send(d, "x");
        int status = finish(d);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(callerView(l, d.received), reference());
        // Telnet answers only where a telnet client spoke first.
        EXPECT_EQ(d.received.find('\xFF') != std::string::npos, l.style == Style::inheritedTelnet);
        auto log = runStart;
        log.push_back("Kestrel - Version 1.00 - Finished!");
        EXPECT_EQ(logTexts(), log);
        if (d.slave >= 0) {
            EXPECT_TRUE(modeGivenBack(d));
            ::close(d.slave);
        }
    }
    for (bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGHUP in the wait" : "hang-up in the wait");
        fs::remove(dir / "KESTREL.LOG");
        Door d = start(l);
        ASSERT_TRUE(readUntil(d.caller, d.received, prompt, 15000)) << d.received;
        ::usleep(100'000);
        auto since = Clock::now();
        if (signal)
            ::kill(d.pid, SIGHUP);
        else
            hangUp(d);
        int status = finish(d, 1000);
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_LT(took.count(), 1000);
        EXPECT_EQ(logTexts(), runStart);
        if (d.slave >= 0) {
            if (signal) {
                EXPECT_TRUE(modeGivenBack(d)); // after a hang-up the pty is gone
            }
            ::close(d.slave);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, LaunchTest,
    ::testing::Values(Launch{"forkptyCooked", Style::forkptyCooked},
                      Launch{"forkptyRaw", Style::forkptyRaw},
                      Launch{"ptyNotControlling", Style::ptyNotControlling},
                      Launch{"socketpair", Style::socketpair}, Launch{"pipes", Style::pipes},
                      Launch{"inheritedTelnet", Style::inheritedTelnet},
                      Launch{"loopbackRelay", Style::loopbackRelay},
                      Launch{"tcpConnect", Style::tcpConnect},
                      // The name looked up through /etc/hosts (the C library's
                      // own "files" source), as a sysop may write it.
                      Launch{"tcpConnectByName", Style::tcpConnect, "COM1:", "localhost"},
                      Launch{"door32Handle", Style::door32Handle},
                      Launch{"door32HandleNullStdin", Style::door32HandleNullStdin},
                      // The shipped sample's COM0 with a caller on the line.
                      Launch{"localDropFileWithACaller", Style::socketpair, "COM0:"},
                      Launch{"localDropFileUnderForkpty", Style::forkptyCooked, "COM0:"}),
    [](const ::testing::TestParamInfo<Launch>& i) { return std::string(i.param.name); });

TEST_F(NodeDirectory, NoCallersKeyIsALocalKey) {
    // Under forkpty the caller types ESC d (ALT-D, the shell), ESC c (chat),
    // ESC h (help), ESC i (system information) and Up (time) ahead, and
    // answers the prompt with ESC d: whatever the options, nothing of the
    // sysop's runs and the prompt is answered by the key sent after it.
    write("shell.sh", "#!/bin/sh\ntouch \"" + (dir / "SHELL-RAN").string() + "\"\n");
    fs::permissions(dir / "shell.sh", fs::perms::owner_all);
    ::setenv("COMSPEC", (dir / "shell.sh").c_str(), 1);
    struct Case {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"no option", {}},
        {"--line=fd:0", {"--line=fd:0"}},
        {"--line=stdio", {"--line=stdio"}},
        {"--console=auto --line=auto", {"--console=auto", "--line=auto"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "KESTREL.LOG");
        Door d = start({"forkpty", Style::forkptyCooked}, c.options);
        send(d, "\x1b"
                "d\x1b"
                "c\x1b"
                "h\x1b"
                "i\x1b[A");
        ASSERT_TRUE(readUntil(d.caller, d.received, prompt, 15000)) << d.received;
        ::usleep(200'000);
        std::size_t promptAt = d.received.size();
        send(d, "\x1b"
                "d");
        int status = finish(d);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_FALSE(fs::exists(dir / "SHELL-RAN"));
        for (const char* sysopOnly :
             {"Sysop dropping to Dos", "Chat mode enabled", "Sysop using system", "not available"})
            EXPECT_EQ(d.received.find(sysopOnly), std::string::npos) << sysopOnly;
        // The credits come after the key sent at the prompt, not before it.
        EXPECT_EQ(d.received.substr(0, promptAt).find("Thanks for using"), std::string::npos);
        EXPECT_TRUE(d.received.ends_with(creditsEnd));
        if (c.options.size() == 1 && c.options[0] == "--line=fd:0") {
            EXPECT_NE(d.received.find("kestrel: the terminal is the caller's line (--line=fd:0)"),
                      std::string::npos);
        }
        ::close(d.slave);
    }
    ::unsetenv("COMSPEC");
}

TEST_F(NodeDirectory, EarlyEndsLeaveALineOnStandardError) {
    write("node1/DOOR.SYS", doorSys("COM1:"));
    const std::string node = "/P" + (dir / "node1").string();
    const std::string missing = "/P" + (dir / "node9").string();
    struct Case {
        const char* name;
        std::string ctl;
        std::vector<std::string> args;
        const char* removeFile; // a door file taken away first
        int exitCode;
        std::string line; // what standard error must hold
    } cases[] = {
        {"drop file missing",
         "BBSTYPE DOORSYS\r\n",
         {missing, "/N1"},
         nullptr,
         0,
         "kestrel: Cannot load DOOR.SYS: " + (dir / "NODE9/DOOR.SYS").string() +
             ": Path not found\n"},
        {"unknown BBSTYPE",
         "BBSTYPE DOOR33\r\n",
         {node, "/N1"},
         nullptr,
         0,
         "kestrel: Invalid parameter: BBSTYPE DOOR33 in " + (dir / "KESTREL.CTL").string() + "\n"},
        {"bad STATUS",
         "STATUS MAYBE\r\n",
         {node, "/N1"},
         nullptr,
         0,
         "kestrel: Invalid parameter: STATUS MAYBE in " + (dir / "KESTREL.CTL").string() + "\n"},
        {"message file missing",
         "BBSTYPE DOORSYS\r\n",
         {node, "/N1"},
         "AVAIL.MSG",
         1,
         "kestrel: AVAIL.MSG Not Found!: " + (dir / "AVAIL.MSG").string() +
             ": No such file or directory\n"},
        {"no board port",
         "BBSTYPE DOORSYS\r\n",
         {node, "/N1", "--line=tcp:127.0.0.1:1"},
         nullptr,
         2,
         "kestrel: cannot connect to 127.0.0.1:1: Connection refused\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write("KESTREL.CTL", c.ctl);
        write("AVAIL.MSG", "Available\r\n");
        if (c.removeFile != nullptr) fs::remove(dir / c.removeFile);
        std::string err, out;
        EXPECT_EQ(runCaptured(c.args, err, out), c.exitCode);
        EXPECT_EQ(err, c.line);
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << "the caller sees no local error display";
    }
}

TEST_F(NodeDirectory, TheCallersSocketAmongInheritedDescriptors) {
    write("node1/DOOR.SYS", doorSys("COM1:"));
    const std::vector<std::string> args = {"/P" + (dir / "node1").string(), "/N1"};
    int a[2], b[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, a), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, b), 0);
    int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listening, 1), 0);
    struct Case {
        const char* name;
        std::vector<int> inherit;
        int exitCode;
        const char* errorStart;
    } cases[] = {
        {"none", {}, 2, "kestrel: no caller's line: standard input is /dev/null"},
        {"only a listening socket",
         {listening},
         2,
         "kestrel: no caller's line: standard input is /dev/null"},
        {"two connected sockets",
         {a[1], b[1]},
         2,
         "kestrel: more than one connected socket inherited (descriptors 5, 6)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "KESTREL.LOG");
        std::string err, out;
        EXPECT_EQ(runCaptured(args, err, out, true, c.inherit), c.exitCode);
        EXPECT_TRUE(err.starts_with(c.errorStart)) << err;
    }
    for (int fd : {a[0], a[1], b[0], b[1], listening})
        ::close(fd);
}

TEST_F(NodeDirectory, HelpByHandLeavesNoLog) {
    struct Case {
        const char* name;
        const char* arg;
        const char* expected;
    } cases[] = {
        {"-h", "-h", "Usage: "},
        {"?", "?", "Vandor Software Hot-Key Help Info"},
        {"/?", "/?", "ALT-D:  Drop To Dos"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string err, out;
        // Standard output is a pipe here: stdin on /dev/null, output captured.
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        kestrel::test::Launch help = program({c.arg});
        help.newSession = true; // no terminal at all
        help.in = null;
        help.out = p[1];
        pid_t pid = kestrel::test::launch(help);
        ::close(null);
        ::close(p[1]);
        readUntil(p[0], out, "\x01never", 5000);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(p[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        // Nothing is left in the directory: no log, no sysop's folder.
        EXPECT_FALSE(fs::exists(dir / "KESTREL.LOG"));
        EXPECT_FALSE(fs::exists(dir / ".kestrel"));
    }
}

} // namespace
