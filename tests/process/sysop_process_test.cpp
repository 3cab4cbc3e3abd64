// kestrel-sysop with real nodes: each node as a board starts it (the caller's
// connection on standard input and output, no terminal), the viewer in a
// terminal of its own (a tmux pane), as the sysop runs it.
#include "host/codec/monitor_protocol.h"
#include "process/launch.h"
#include "process/program_exec.h"
#include "support/descriptors.h"
#include "support/door_sys.h"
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
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrel::test::doorSys;
using kestrel::test::readUntil;
using Clock = std::chrono::steady_clock;

// Once a node has sent this it is waiting for a key, so the tests use it as the sign that startup
// and the message file are done. One byte from the caller then ends the node with exit code 0.
const std::string prompt = "Press any key to return to the BBS...";
// The last bytes a caller gets on a normal end. Tests compare them with ends_with, so output cut
// short or followed by anything else fails.
const std::string creditsEnd = "290\x1b[0m\x1b[255D\r\n";
const std::string sysop = KESTREL_SYSOP_BINARY;

// One node process and the test's end of its caller connection. The pid is -1 before start() and
// again once the process has been collected. `received` only grows, so a search in it also finds
// text from earlier steps.
struct Node {
    pid_t pid = -1;
    int caller = -1;
    std::string received;
};

// What run() hands back. The code is the exit status, or 128 plus the signal if one ended the
// command, so SIGKILL (9) reads as 137.
struct Result {
    int code = -1;
    std::string out, err;
};

// Runs a command to its end with standard output and error captured: the
// sysop's program (through the build's emulator, if any) or a host program.
Result run(const std::vector<std::string>& argv) {
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    kestrel::test::Launch l;
    l.argv = argv;
    l.built = argv[0] == sysop;
    l.out = out[1];
    l.err = err[1];
    pid_t pid = kestrel::test::launch(l);
    ::close(out[1]);
    ::close(err[1]);
    Result r;
    readUntil(out[0], r.out, "\x01never", 10000);
    readUntil(err[0], r.err, "\x01never", 1000);
    ::close(out[0]);
    ::close(err[0]);
    // A command that hangs is a fault of its own: it is killed, and says so
    // with its signal.
    int status = kestrel::test::waitEnd(pid, std::chrono::seconds(2), [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    if (status == -1) status = SIGKILL;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// The last picture in what a node sent a viewer: its hello and info line,
// then frames (pictures and bells).
struct Picture {
    // One line of 80 characters and a newline for each row, so a text that wraps on the screen is
    // not found by a plain search.
    std::string text;
    // Stays -1 until one whole picture has arrived, which keeps "nothing yet" apart from both lock
    // states.
    int flags = -1; // bit 0: the node's Scroll Lock
};
Picture lastPictureOf(const std::string& stream) {
    namespace wire = kestrel::host::codec::wire;
    Picture last;
    std::string_view rest = stream;
    wire::NodeMessage m;
    std::size_t used = 0;
    while (wire::takeNodeMessage(rest, used, m) == wire::Take::message) {
        rest.remove_prefix(used);
        if (m.kind != wire::NodeMessage::Kind::screen) continue;
        last.text.clear();
        last.flags = m.screen.flags;
        for (int r = 0; r < m.screen.rows; ++r) {
            for (int c = 0; c < m.screen.columns; ++c)
                last.text += static_cast<char>(
                    m.screen.cells[static_cast<std::size_t>((r * m.screen.columns + c) * 2)]);
            last.text += '\n';
        }
    }
    return last;
}
// A bare viewer's hello.
const std::string attachHello =
    kestrel::host::codec::wire::encodeHello(kestrel::host::codec::wire::Request::attach);
std::string lastPicture(const std::string& stream) {
    return lastPictureOf(stream).text;
}

// A terminal for the viewer: a tmux server of the test's own.
struct Tmux {
    fs::path socket;
    std::string tmux(const std::string& args) const {
        std::string cmd = "tmux -S '" + socket.string() + "' " + args + " 2>/dev/null";
        std::string out;
        if (FILE* p = ::popen(cmd.c_str(), "re")) {
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
                out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }
    void start(const std::string& command) const {
        tmux("-f /dev/null new-session -d -x 80 -y 25 \"" + command + "\" \\; set status off");
    }
    std::string screen() const { return tmux("capture-pane -p"); }
    void keys(const std::string& k) const { tmux("send-keys " + k); }
    void text(const std::string& t) const { tmux("send-keys -l '" + t + "'"); }
    ~Tmux() { tmux("kill-server"); }
};

class SysopProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X's in place with the name it made.
        char pattern[] = "/tmp/kestrel-sysop-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        write("KESTREL.CTL", "BBSTYPE DOORSYS\r\nINTERNAL\r\nSTATUS ON\r\n");
        // The two pairs differ in their wording, so what the caller receives tells whether the
        // node took the sysop as available.
        write("AVAIL.CLR", "\x1b[1;32mThe sysop is here\x1b[0m\r\n");
        write("AVAIL.MSG", "The sysop is here\r\n");
        write("NOTAVAIL.CLR", "\x1b[1;31mAway\x1b[0m\r\n");
        write("NOTAVAIL.MSG", "Away\r\n");
        tmux.socket = dir / "tmux.sock";
    }
    void TearDown() override {
        for (Node* n : started)
            if (n->pid > 0 && ::waitpid(n->pid, nullptr, WNOHANG) == 0) {
                ::kill(n->pid, SIGKILL);
                ::waitpid(n->pid, nullptr, 0);
            }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Makes the parent directories first, so "node1/DOOR.SYS" works before node1 exists. Binary
    // mode keeps the bytes exactly as given, and an existing file is replaced.
    void write(const fs::path& name, const std::string& bytes) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    // Starts node `node` with `minutes` left; its standard error goes to
    // dir/nodeN.err, or to `errFd` when given.
    void start(Node& d, int node, int minutes = 60, int errFd = -1) {
        std::string nodeDir = "node" + std::to_string(node);
        write(fs::path(nodeDir) / "DOOR.SYS", doorSys(node, minutes));
        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        std::string err = (dir / (nodeDir + ".err")).string();
        int e = errFd >= 0 ? errFd
                           : ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        kestrel::test::Launch l;
        l.argv = {KESTREL_BINARY, "--console=none", "/P" + (dir / nodeDir).string(),
                  "/N" + std::to_string(node)};
        l.in = l.out = sv[1];
        l.err = e;
        l.cwd = dir;
        d.pid = kestrel::test::launch(l);
        if (e != errFd) ::close(e);
        ::close(sv[1]);
        d.caller = sv[0];
        started.push_back(&d);
    }

    // Waits for the node's end and gives its exit code (-1: it did not end).
    int finish(Node& d, int seconds = 10) {
        int status = kestrel::test::waitEnd(
            d.pid, std::chrono::seconds(seconds),
            [&] { readUntil(d.caller, d.received, "\x01never", 20); }, false);
        if (status == -1) return -1;
        d.pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The socket is named after the process, not the node number, so this must be called before
    // finish() clears the pid. It waits up to 200 * 10 ms = 2 s and returns the path even if the
    // file never appears; the caller's connect then fails.
    std::string socketOf(const Node& d) {
        fs::path p = dir / ".kestrel" / ("node-" + std::to_string(d.pid) + ".sock");
        for (int i = 0; i < 200 && !fs::exists(p); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return p.string();
    }

    // Still running; an ended node is left to finish() to collect.
    bool running(const Node& d) {
        if (d.pid <= 0) return false;
        // Zeroed because waitid returns 0 both for an ended child and for one still running under
        // WNOHANG; only si_pid tells them apart, and it is 0 when nothing has ended. WNOWAIT
        // leaves the exit status in place.
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(d.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // An empty list is a valid call: it runs the program with the directory but no command.
    Result sysopRun(const std::vector<std::string>& args) {
        std::vector<std::string> argv{sysop, "-d", dir.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv);
    }

    // Attaches a viewer to `node` (a number, or pid:PID) in the tmux pane,
    // once `list` shows the node; the pane's shell stays to show what the
    // viewer said last.
    void attach(const std::string& node, const std::string& environment = "") {
        std::regex row(node.starts_with("pid:") ? "\\d[ *] " + node.substr(4) + " +EDDA MARSH"
                                                : "(^|\n) +" + node + "[ *] \\d+ +EDDA MARSH");
        for (int i = 0; i < 100 && !std::regex_search(sysopRun({"list"}).out, row); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tmux.start(environment + kestrel::test::programCommand(sysop) + " -d " + dir.string() +
                   " attach " + node + "; sleep 60");
    }
    void attach(int node, const std::string& environment = "") {
        attach(std::to_string(node), environment);
    }
    std::string errOf(int node) {
        std::ifstream in(dir / ("node" + std::to_string(node) + ".err"));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The viewer: the child of the pane's shell.
    // The viewer: the pane's shell's child. 0 when there is none (never -1,
    // which kill() takes as every process there is).
    pid_t viewerPid() {
        int shell = std::atoi(tmux.tmux("display -p '#{pane_pid}'").c_str());
        if (shell <= 0) return 0;
        std::ifstream in("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                         "/children");
        pid_t p = 0;
        in >> p;
        return p > 0 ? p : 0;
    }

    // Waits until the viewer's screen matches `pattern`; the screen then.
    std::string waitScreen(const std::string& pattern, int timeoutMs = 5000) {
        // The pattern is a regular expression searched for anywhere on the screen, so brackets and
        // dots in plain text have their special meaning.
        std::regex re(pattern);
        auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::string s;
        do {
            s = tmux.screen();
            if (std::regex_search(s, re)) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (Clock::now() < until);
        // Recorded without stopping the test; the last screen goes into the message and back to
        // the caller.
        ADD_FAILURE() << "the viewer never showed /" << pattern << "/:\n" << s;
        return s;
    }

    static std::string statusLine(const std::string& screen) {
        std::istringstream in(screen);
        std::string line, last;
        int row = 0;
        while (std::getline(in, line))
            if (++row == 25) last = line;
        return last;
    }

    // The working directory of the nodes and the -d argument of kestrel-sysop. Both sides meet in
    // its .kestrel folder.
    fs::path dir;
    Tmux tmux;
    std::vector<Node*> started;
};

// The cases build on each other, since the setting outlives a node: "off" has to replace an
// earlier "on", and "auto" comes after an "on" so that "Away" shows the setting was really taken
// back.
TEST_F(SysopProcessTest, OnAndOffReachTheNextNode) {
    struct Case {
        const char* command;
        const char* status;
        const char* callerSees;
    } cases[] = {
        {"on", "available (set with kestrel-sysop on", "The sysop is here"},
        {"off", "not available (set with kestrel-sysop off", "Away"},
        {"on", "available (set with kestrel-sysop on", "The sysop is here"},
        {"auto", "not set", "Away"}, // no console here, nothing else says on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Result set = sysopRun({c.command});
        EXPECT_EQ(set.code, 0) << set.err;
        Result status = sysopRun({"status"});
        EXPECT_EQ(status.code, 0);
        // Compared from the start of the output, because "not available" also contains "available"
        // and a plain search would accept either state.
        EXPECT_TRUE(status.out.starts_with(c.status)) << status.out;
        Node n;
        start(n, 1);
        ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
        EXPECT_NE(n.received.find(c.callerSees), std::string::npos) << n.received;
        ASSERT_EQ(::write(n.caller, "x", 1), 1);
        EXPECT_EQ(finish(n), 0);
    }
}

TEST_F(SysopProcessTest, ARunningNodeFollowsTheSwitchAtOnce) {
    Node n;
    start(n, 1);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    // A bare viewer: the node's Scroll Lock comes with every picture.
    std::string sock = socketOf(n);
    int viewer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::connect(viewer, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(viewer, attachHello.data(), attachHello.size()), 2);
    std::string got;
    auto flagsWithin = [&](int wanted, int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (lastPictureOf(got).flags != wanted && Clock::now() < until)
            readUntil(viewer, got, "\x01never", 20);
        return lastPictureOf(got).flags;
    };
    EXPECT_EQ(flagsWithin(0, 3000), 0);
    // The status line's seconds bring a picture at least every second.
    for (const char* command : {"on", "off", "on", "auto"}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(sysopRun({command}).code, 0);
        EXPECT_EQ(flagsWithin(std::string(command) == "on" ? 1 : 0, 2500),
                  std::string(command) == "on" ? 1 : 0);
    }
    ::close(viewer);
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
}

TEST_F(SysopProcessTest, AnAvailabilityChangeWakesTheNodeBeforeItsClockDoes) {
    Node n;
    start(n, 1);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    std::string sock = socketOf(n);
    int viewer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::connect(viewer, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(viewer, attachHello.data(), attachHello.size()), 2);
    std::string got;
    // The next picture: the status line's clock, once a second with a viewer.
    auto nextPicture = [&](int ms) {
        std::size_t had = got.size();
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (got.size() == had && Clock::now() < until)
            readUntil(viewer, got, "\x01never", 5);
        return lastPictureOf(got);
    };
    ASSERT_EQ(nextPicture(3000).flags, 0);
    for (const char* state : {"on\n", "off\n"}) {
        SCOPED_TRACE(state);
        // Just after a tick of the clock, the next one is a second away.
        Picture before = nextPicture(2500);
        ASSERT_GE(before.flags, 0);
        // Written as kestrel-sysop writes it: a new file renamed into place.
        write(".kestrel/available.new", state);
        fs::rename(dir / ".kestrel/available.new", dir / ".kestrel/available");
        Picture after = nextPicture(2500);
        EXPECT_EQ(after.flags, std::string(state) == "on\n" ? 1 : 0);
        // Nothing else changed: the picture came for the change, not for the
        // clock's next second.
        EXPECT_EQ(after.text, before.text);
    }
    ::close(viewer);
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
}

TEST_F(SysopProcessTest, UsageErrorsAndMissingNodes) {
    struct Case {
        std::vector<std::string> args;
        // 2 stands for a command line that makes no sense, 1 for a proper one that could not be
        // carried out: no node was started here, so node 4 is not there.
        int code;
        const char* says;
    } cases[] = {
        {{}, 2, "kestrel-sysop: no command given"},
        {{"frob"}, 2, "kestrel-sysop: unknown command 'frob'"},
        {{"attach", "x"}, 2, "kestrel-sysop: 'x' is not a node number"},
        {{"attach", "4"}, 1, "kestrel-sysop: node 4 is not running in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Result r = sysopRun(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(r.err.starts_with(c.says)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Run without -d: help needs no directory, and unlike the errors it goes to standard output.
    Result help = run({sysop, "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: kestrel-sysop")) << help.out;
}

TEST_F(SysopProcessTest, ListShowsTheNodesThatLive) {
    Node nodes[3];
    for (int i = 0; i < 3; ++i)
        start(nodes[i], i + 1);
    for (auto& n : nodes)
        ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    ::kill(nodes[1].pid, SIGKILL);
    ::waitpid(nodes[1].pid, nullptr, 0);
    nodes[1].pid = -1;

    Result r = sysopRun({"list"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::regex row(R"(^ +(\d+)  (\d+) +EDDA MARSH +(\d+) m  \d\d:\d\d  0$)");
    std::vector<int> listed;
    std::istringstream in(r.out);
    std::string line;
    std::getline(in, line);
    EXPECT_TRUE(line.starts_with("NODE  PID      CALLER")) << line;
    while (std::getline(in, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, row)) << line;
        listed.push_back(std::stoi(m[1]));
        EXPECT_EQ(std::stoi(m[2]), nodes[std::stoi(m[1]) - 1].pid);
        EXPECT_EQ(std::stoi(m[3]), 60);
    }
    EXPECT_EQ(listed, (std::vector<int>{1, 3}));
    // Nothing of the killed node is left: the two sockets of the living.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir / ".kestrel"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{"node-" + std::to_string(nodes[0].pid) + ".sock",
                                      "node-" + std::to_string(nodes[2].pid) + ".sock"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    // A node that ends takes its socket with it.
    for (int i : {0, 2}) {
        ASSERT_EQ(::write(nodes[i].caller, "x", 1), 1);
        EXPECT_EQ(finish(nodes[i]), 0);
    }
    EXPECT_TRUE(fs::is_empty(dir / ".kestrel"));
}

TEST_F(SysopProcessTest, AViewerChatsGivesTimeSwitchesAvailabilityAndDetaches) {
    Node n;
    start(n, 1);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    attach(1);
    std::string screen = waitScreen(R"(EDDA MARSH +Kestrel - Node 1 +59:\d)");
    EXPECT_NE(screen.find("Ctrl-] detaches"), std::string::npos) << screen;
    EXPECT_NE(screen.find(prompt), std::string::npos) << screen;
    Result listed = sysopRun({"list"});
    // The viewer count ends the row. The connection of `list` itself is not counted, or this would
    // be 2.
    EXPECT_NE(listed.out.find("  1\n"), std::string::npos) << "one viewer: " << listed.out;

    // Up: two minutes more on the status line.
    tmux.keys("Up");
    waitScreen(R"(Kestrel - Node 1 +61:\d)");

    // ALT-C: the chat opens for the caller, who gets what the sysop types.
    tmux.keys("M-c");
    EXPECT_TRUE(readUntil(n.caller, n.received, "Chat mode enabled. ESC exits.", 5000))
        << n.received;
    tmux.text("hello caller");
    EXPECT_TRUE(readUntil(n.caller, n.received, "hello caller", 5000)) << n.received;
    waitScreen("hello caller");
    // The caller's reply shows in the viewer.
    ASSERT_EQ(::write(n.caller, "hi sysop", 8), 8);
    // The reply follows the sysop's words on the same line, since neither side has sent a line
    // end.
    waitScreen("hello callerhi sysop");
    tmux.keys("Escape");
    // F12 also begins with an ESC byte, so the pause keeps the lone Escape from running together
    // with the next key.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // F12: the availability of every node flips (nothing was set, the node
    // shows Scroll Lock off): the next node finds the sysop available.
    tmux.keys("F12");
    std::string state;
    // The key is handled by another process, so the file may be missing or empty at first; both
    // leave `state` empty and the loop tries again, for about 2.5 s.
    for (int i = 0; i < 50 && state.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(dir / ".kestrel/available");
        std::getline(in, state);
    }
    EXPECT_EQ(state, "on");
    Node next;
    start(next, 2);
    ASSERT_TRUE(readUntil(next.caller, next.received, prompt, 15000)) << next.received;
    EXPECT_NE(next.received.find("The sysop is here"), std::string::npos) << next.received;
    ASSERT_EQ(::write(next.caller, "x", 1), 1);
    EXPECT_EQ(finish(next), 0);

    // Ctrl-] detaches; the node and its caller carry on as before.
    tmux.keys("C-]");
    waitScreen("kestrel-sysop: detached from node 1");
    EXPECT_TRUE(running(n));
    // Kept so that a failure prints only what the node sent after this point.
    std::string before = n.received;
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
    EXPECT_TRUE(n.received.ends_with(creditsEnd)) << n.received.substr(before.size());
}

TEST_F(SysopProcessTest, AViewersShellRunsInItsOwnTerminalWhileTheNodeWaits) {
    Node n;
    start(n, 1);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    // A fixed plain shell, so the test does not depend on the shell of whoever runs it.
    attach(1, "SHELL=/bin/sh ");
    waitScreen("Kestrel - Node 1");
    tmux.keys("M-d");
    // The shell is the viewer's: its output is in the viewer's terminal.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The typed line itself shows on the screen too, but with the sum unsolved. "shell-42" can
    // only come from a shell that ran it.
    tmux.text("echo shell-$((6*7))");
    tmux.keys("Enter");
    waitScreen("shell-42");
    // Meanwhile the node waits.
    std::string meanwhile;
    // Read into a string of its own: the phrase must not turn up during these 500 ms, while the
    // same phrase is waited for in `received` after the shell has ended.
    EXPECT_FALSE(readUntil(n.caller, meanwhile, "Sysop has returned", 500)) << meanwhile;
    EXPECT_TRUE(running(n));
    tmux.text("exit");
    tmux.keys("Enter");
    EXPECT_TRUE(readUntil(n.caller, n.received, "Sysop has returned...Press any key...", 5000))
        << n.received;
    // The viewer shows the node again.
    waitScreen(R"(Kestrel - Node 1 +59:\d)");
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
}

TEST_F(SysopProcessTest, TheViewersTerminalIsGivenBackOnEveryWayOut) {
    struct Case {
        const char* name;
        int signal;       // sent to the viewer; 0: see `detach`
        bool detach;      // Ctrl-]; otherwise, without a signal, the node ends
        const char* says; // the viewer's last words
    } cases[] = {
        {"detach key", 0, true, "kestrel-sysop: detached from node 1"},
        {"SIGTERM", SIGTERM, false, ""},
        {"SIGHUP", SIGHUP, false, ""},
        {"the node ends", 0, false, "kestrel-sysop: node 1 has ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node n;
        start(n, 1);
        ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
        attach(1);
        waitScreen("Kestrel - Node 1");
        EXPECT_EQ(tmux.tmux("display -p '#{alternate_on}'"), "1\n");
        if (c.detach)
            tmux.keys("C-]");
        else if (c.signal != 0) {
            pid_t viewer = viewerPid();
            ASSERT_GT(viewer, 0) << "no viewer in the pane";
            ::kill(viewer, c.signal);
        } else
            ASSERT_EQ(::write(n.caller, "x", 1), 1);
        if (*c.says != '\0') waitScreen(c.says);
        for (int i = 0; i < 100 && tmux.tmux("display -p '#{alternate_on}'") != "0\n"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(tmux.tmux("display -p '#{alternate_on}'"), "0\n");
        EXPECT_EQ(tmux.tmux("display -p '#{cursor_flag}'"), "1\n");
        tmux.tmux("kill-server");
        if (running(n)) {
            ASSERT_EQ(::write(n.caller, "x", 1), 1);
            EXPECT_EQ(finish(n), 0);
        } else {
            EXPECT_EQ(finish(n), 0);
        }
    }
}

TEST_F(SysopProcessTest, TimeKeysMoveTheEndOfTheCallersTime) {
    // One minute left: Down ends the time at once; Up first keeps it going.
    struct Case {
        // A key moves the time by two minutes. From about 0:55, Down goes below zero and the time
        // is over; Up gives 2:55 and the Down after it 0:55 again, so the node stays.
        const char* name;
        std::vector<const char*> keys;
        bool ends;
    } cases[] = {{"Down", {"Down"}, true}, {"Up, then Down", {"Up", "Down"}, false}};
    int node = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Node n;
        start(n, node, 1);
        ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
        attach(node);
        waitScreen("Kestrel - Node " + std::to_string(node) + R"( +0:\d)");
        for (const char* k : c.keys) {
            tmux.keys(k);
            // Gives the node time to act on Up before Down arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // In the second case the text must not come, so this waits the full 3 s, well inside the
        // minute that is left.
        bool ended = readUntil(n.caller, n.received, "(*** Time limit exceeded ***)", 3000);
        EXPECT_EQ(ended, c.ends) << n.received;
        if (ended) {
            EXPECT_EQ(finish(n), 0);
            waitScreen("kestrel-sysop: node " + std::to_string(node) + " has ended");
        } else {
            waitScreen("Kestrel - Node " + std::to_string(node) + R"( +0:\d)");
            EXPECT_TRUE(running(n));
            ASSERT_EQ(::write(n.caller, "x", 1), 1);
            EXPECT_EQ(finish(n), 0);
        }
        tmux.tmux("kill-server");
        ++node;
    }
}

TEST_F(SysopProcessTest, ViewersThatAreKilledOrSlowNeverHoldTheNode) {
    std::string longFile;
    for (int i = 0; i < 3000; ++i)
        longFile += "A long message file, line " + std::to_string(i) + "\r\n";
    write("NOTAVAIL.CLR", longFile);
    Node n;
    start(n, 1);
    // A viewer that attaches and then reads nothing at all.
    std::string sock = socketOf(n);
    int slow = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(::connect(slow, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::write(slow, attachHello.data(), attachHello.size()), 2);
    // And one in a terminal, killed while the message file scrolls.
    attach(1);
    waitScreen("A long message file");
    pid_t viewer = viewerPid();
    ASSERT_GT(viewer, 0) << "no viewer in the pane";
    ::kill(viewer, SIGKILL);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 20000)) << n.received.size();
    EXPECT_NE(n.received.find("line 2999\r\n"), std::string::npos);
    EXPECT_TRUE(running(n));
    // The slow viewer still gets the newest picture once it reads.
    std::string got;
    auto until = Clock::now() + std::chrono::seconds(5);
    while (lastPicture(got).find(prompt) == std::string::npos && Clock::now() < until)
        readUntil(slow, got, "\x01never", 50);
    EXPECT_NE(lastPicture(got).find(prompt), std::string::npos) << lastPicture(got);
    ::close(slow);
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
    EXPECT_TRUE(n.received.ends_with(creditsEnd));
}

TEST_F(SysopProcessTest, OnlyTheDoorsUserMayConnect) {
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to connect as another user";
    // The door directory is open to all; its private folder is not.
    ::chmod(dir.c_str(), 0755);
    Node n;
    start(n, 1);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
    // Another user cannot even reach the socket: the folder is closed to them.
    std::vector<std::string> plain = asNobody;
    for (const std::string& w : kestrel::test::programWords(sysop))
        plain.push_back(w);
    plain.insert(plain.end(), {"-d", dir.string(), "attach", "1"});
    Result r = run(plain);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "kestrel-sysop: " + dir.string() +
                         "/.kestrel: Permission denied; run "
                         "kestrel-sysop as the nodes' user, root (the owner of " +
                         dir.string() + "/.kestrel), or with sudo\n");
    // One who gets past the folder's mode (CAP_DAC_OVERRIDE kept while
    // becoming another user) is refused by the node on its credentials: the
    // connection is closed without an answer.
    std::string sock = socketOf(n);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_KEEPCAPS, 1);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
        if (::syscall(SYS_capset, &header, data) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
        char c = 'I';
        // The node may have closed already: no SIGPIPE for the write.
        ssize_t w = ::send(fd, &c, 1, MSG_NOSIGNAL);
        (void)w;
        char buf[64];
        ::_exit(::read(fd, buf, sizeof buf) > 0 ? 5 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2, 3: could not become uid 65534 with the capability; "
                                         "4: could not connect; 5: got an answer";
    std::ifstream in(dir / "node1.err");
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(err.find("kestrel: monitor: refused a connection from uid 65534"), std::string::npos)
        << err;
    // The node is untouched.
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
}

// In a forked child: becomes uid/gid 65534, keeping CAP_DAC_OVERRIDE when
// `keepDac` (to get past a folder's mode, as only the node's own checks
// should stop it). False when that could not be done.
bool becomeNobody(bool keepDac) {
    if (keepDac) ::prctl(PR_SET_KEEPCAPS, 1);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
        return false;
    if (!keepDac) return true;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
    return ::syscall(SYS_capset, &header, data) == 0;
}

int connectTo(const std::string& path, int flags = 0) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(SysopProcessTest, AFifoAsTheAvailabilityHangsNeitherANodeNorTheStatus) {
    fs::create_directory(dir / ".kestrel");
    ::chmod((dir / ".kestrel").c_str(), 0700);
    ASSERT_EQ(::mkfifo((dir / ".kestrel/available").c_str(), 0600), 0);
    Node n;
    start(n, 1);
    // Served as with nothing set (no console here: away).
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    EXPECT_NE(n.received.find("Away"), std::string::npos) << n.received;
    Result status = sysopRun({"status"});
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(status.out, "");
    EXPECT_NE(status.err.find(dir.string() + "/.kestrel/available is not a regular file"),
              std::string::npos)
        << status.err;
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
    // Told once for the run, however often the node looked.
    EXPECT_EQ(count(errOf(1), ".kestrel/available is not a regular file; the availability is "
                              "taken as not set\n"),
              1u)
        << errOf(1);
    // kestrel-sysop on puts a file in its place.
    Result on = sysopRun({"on"});
    EXPECT_EQ(on.code, 0) << on.err;
    EXPECT_TRUE(fs::is_regular_file(dir / ".kestrel/available"));
}

TEST_F(SysopProcessTest, AFolderOrNodeOfAnotherUserIsNeverTrustedByRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
    // Another user who may enter root's door directory made .kestrel first
    // and serves a node of their own in it.
    ::chmod(dir.c_str(), 0755);
    ASSERT_EQ(::mkdir((dir / ".kestrel").c_str(), 0700), 0);
    ASSERT_EQ(::chown((dir / ".kestrel").c_str(), 65534, 65534), 0);
    const std::string forged = "200\t5\t0\t0\tEVE (SPOOFED)\n";
    // The forger: listens at `path` as nobody (bound as `bindAsRoot` says).
    auto forge = [&](const std::string& path, bool bindAsRoot) {
        int ready[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            if (bindAsRoot &&
                ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(2);
            if (!becomeNobody(false)) ::_exit(3);
            if (!bindAsRoot &&
                ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(4);
            if (::listen(fd, 8) != 0) ::_exit(5);
            (void)!::write(ready[1], "r", 1);
            for (;;) {
                int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                char request;
                if (::read(c, &request, 1) == 1) {
                    (void)!::write(c, forged.data(), forged.size());
                    if (request == 'A') (void)!::write(c, "D", 1); // ask for a shell
                }
                ::close(c);
            }
        }
        ::close(ready[1]);
        char r = 0;
        EXPECT_EQ(::read(ready[0], &r, 1), 1) << "the forger did not start";
        ::close(ready[0]);
        return pid;
    };
    pid_t forger = forge((dir / ".kestrel/node-999.sock").string(), false);

    // A real node runs its caller with no monitor and says why, once.
    Node n;
    start(n, 1);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
    EXPECT_EQ(count(errOf(1), "kestrel: no monitor for kestrel-sysop and no availability set with "
                              "it: ./.kestrel belongs to nobody, not to the door directory's "
                              "owner root\n"),
              1u)
        << errOf(1);
    EXPECT_FALSE(fs::exists(dir / (".kestrel/node-" + std::to_string(n.pid) + ".sock")));
    // Root's kestrel-sysop refuses the folder for every command.
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"list"}, {"status"}, {"on"}, {"attach", "200"}}) {
        SCOPED_TRACE(args[0]);
        Result r = sysopRun(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out.find("SPOOFED"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(dir.string() + "/.kestrel belongs to nobody, not to the door "
                                            "directory's owner root; not used"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / ".kestrel/available"));
    ::kill(forger, SIGKILL);
    ::waitpid(forger, nullptr, 0);

    // Root's own folder, and a socket in it that root bound but another
    // user listens on: the peer's credentials give it away.
    fs::remove_all(dir / ".kestrel");
    ASSERT_EQ(::mkdir((dir / ".kestrel").c_str(), 0700), 0);
    forger = forge((dir / ".kestrel/node-999.sock").string(), true);
    Result r = sysopRun({"list"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.find("SPOOFED"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("node-999.sock: the process at node-999.sock runs as nobody, not as the "
                         "nodes' user root"),
              std::string::npos)
        << r.err;
    Result a = sysopRun({"attach", "200"});
    EXPECT_EQ(a.code, 1);
    EXPECT_NE(a.err.find("cannot tell whether node 200 is running"), std::string::npos) << a.err;
    Result p = sysopRun({"attach", "pid:999"});
    EXPECT_EQ(p.code, 1);
    EXPECT_NE(p.err.find("runs as nobody"), std::string::npos) << p.err;
    ::kill(forger, SIGKILL);
    ::waitpid(forger, nullptr, 0);
}

TEST_F(SysopProcessTest, StuckClientsNeverHideANodeAndAStoppedOneIsBusy) {
    Node n;
    start(n, 1);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    std::string sock = socketOf(n);
    // More connections than there are slots, none of which ever asks.
    std::vector<int> stuck;
    for (int i = 0; i < 20; ++i) {
        int fd = connectTo(sock, SOCK_NONBLOCK);
        if (fd >= 0) stuck.push_back(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(stuck.size(), 8u);
    // And a client that keeps connecting and never asks, while list runs.
    std::atomic<bool> flooding{true};
    std::atomic<int> floods{0};
    std::atomic<int> fails{0};
    std::thread flooder([&] {
        std::vector<int> held;
        while (flooding) {
            int fd = connectTo(sock, SOCK_NONBLOCK);
            if (fd >= 0) {
                held.push_back(fd);
                ++floods;
            } else {
                ++fails;
            }
            if (held.size() > 64) {
                ::close(held.front());
                held.erase(held.begin());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int fd : held)
            ::close(fd);
    });
    std::regex row(R"(^ +1  (\d+) +EDDA MARSH +60 m  \d\d:\d\d  0$)");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Result r = sysopRun({"list"});
        EXPECT_EQ(r.code, 0) << r.err;
        std::istringstream in(r.out);
        std::string header, line;
        std::getline(in, header);
        std::getline(in, line);
        EXPECT_TRUE(std::regex_match(line, row)) << r.out;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    flooding = false;
    flooder.join();
    EXPECT_GT(floods.load(), 300) << "the flood did not reach the node (" << fails.load()
                                  << " connections refused)";
    // Every one of them is closed by the node within a second or so.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::size_t closed = 0;
    for (int fd : stuck) {
        char c;
        if (::recv(fd, &c, 1, MSG_DONTWAIT) == 0) ++closed;
        ::close(fd);
    }
    EXPECT_EQ(closed, stuck.size());

    // A node that cannot answer (stopped) is listed as busy, and the list
    // fails: it was not read.
    ::kill(n.pid, SIGSTOP);
    Result busy = sysopRun({"list"});
    EXPECT_EQ(busy.code, 1);
    EXPECT_NE(busy.out.find("   ?  " + std::to_string(n.pid) + "  "), std::string::npos)
        << busy.out;
    EXPECT_NE(busy.out.find("(busy: it did not answer)"), std::string::npos) << busy.out;
    EXPECT_NE(busy.err.find(sock.substr(dir.string().size())), std::string::npos) << busy.err;
    Result attach = sysopRun({"attach", "1"});
    EXPECT_EQ(attach.code, 1);
    EXPECT_EQ(attach.err.find("is not running"), std::string::npos) << attach.err;
    EXPECT_NE(attach.err.find("cannot tell whether node 1 is running"), std::string::npos)
        << attach.err;
    ::kill(n.pid, SIGCONT);
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
}

TEST_F(SysopProcessTest, AViewerGetsThePictureAtOnceWhileTheCallerIsStalled) {
    std::string longFile;
    for (int i = 0; i < 3000; ++i)
        longFile += "A long message file, line " + std::to_string(i) + "\r\n";
    write("NOTAVAIL.CLR", longFile);
    Node n;
    start(n, 1);
    int small = 4096;
    ::setsockopt(n.caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // The caller reads up to the message file and then nothing more: the
    // door is stuck behind its output.
    ASSERT_TRUE(readUntil(n.caller, n.received, "A long message file, line 1\r\n", 15000))
        << n.received;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int viewer = connectTo(socketOf(n));
    ASSERT_GE(viewer, 0);
    ASSERT_EQ(::write(viewer, attachHello.data(), attachHello.size()), 2);
    // At once: not with the door's next redraw (its status line's clock
    // brings one within a second).
    std::string got;
    auto until = Clock::now() + std::chrono::milliseconds(300);
    while (lastPicture(got).find("A long message file") == std::string::npos &&
           Clock::now() < until)
        readUntil(viewer, got, "\x01never", 10);
    EXPECT_NE(lastPicture(got).find("A long message file, line"), std::string::npos)
        << lastPicture(got);
    ::close(viewer);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 20000)) << n.received.size();
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
}

TEST_F(SysopProcessTest, AHangUpDuringAViewersShellEndsTheShellAndTheNodeCleanly) {
    Node n;
    start(n, 1);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    std::string sock = socketOf(n);
    attach(1, "SHELL=/bin/sh ");
    waitScreen("Kestrel - Node 1");
    tmux.keys("M-d");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    tmux.text("echo shell-$((6*7))");
    tmux.keys("Enter");
    waitScreen("shell-42");
    auto hungUp = Clock::now();
    ::kill(n.pid, SIGHUP);
    EXPECT_EQ(finish(n, 5), 0);
    // Its own end, not the forced one of the signal's deadline (800 ms).
    EXPECT_LT(Clock::now() - hungUp, std::chrono::milliseconds(800));
    EXPECT_FALSE(fs::exists(sock));
    // The viewer's shell ended with the node, and the viewer says so.
    waitScreen("kestrel-sysop: node 1 has ended");
}

// The node and kestrel-sysop tell each other the protocol version they
// speak: a client of another version is refused with both named, and so is
// a node of another version.
TEST_F(SysopProcessTest, AnotherProtocolVersionIsRefusedWithBothNamed) {
    namespace wire = kestrel::host::codec::wire;
    const std::string ours = std::to_string(wire::protocolVersion);
    const std::string other = std::to_string(wire::protocolVersion + 1);
    Node n;
    start(n, 1);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    int client = connectTo(socketOf(n));
    ASSERT_GE(client, 0);
    const std::string hello = wire::encodeHello(wire::Request::attach, wire::protocolVersion + 1);
    ASSERT_EQ(::write(client, hello.data(), hello.size()), 2);
    std::string got;
    readUntil(client, got, "\n", 3000);
    EXPECT_EQ(got, "Emonitor protocol: the node speaks version " + ours +
                       ", kestrel-sysop version " + other + "\n");
    char more = 0;
    EXPECT_EQ(::read(client, &more, 1), 0) << "the node keeps a client it refused";
    ::close(client);
    // The node goes on, and its standard error says whom it refused.
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n), 0);
    EXPECT_NE(errOf(1).find("kestrel: monitor: refused a kestrel-sysop of protocol version " +
                            other + " (this node speaks version " + ours + ")\n"),
              std::string::npos)
        << errOf(1);

    // A node of another version in the folder: list names both versions.
    const std::string path = (dir / ".kestrel/node-999.sock").string();
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    pid_t fake = ::fork();
    if (fake == 0) {
        const std::string answer = wire::encodeNodeHello(wire::protocolVersion + 1);
        for (;;) {
            int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            char request[2];
            if (::read(c, request, sizeof request) > 0)
                (void)!::write(c, answer.data(), answer.size());
            ::close(c);
        }
    }
    ::close(listener);
    Result r = sysopRun({"list"});
    ::kill(fake, SIGKILL);
    ::waitpid(fake, nullptr, 0);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("node-999.sock: monitor protocol: the node speaks version " + other +
                         ", kestrel-sysop version " + ours + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("(not read: see the message)"), std::string::npos) << r.out;
}

TEST_F(SysopProcessTest, AStandardErrorNobodyReadsHoldsNothingUp) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // The board's pipe for the node's standard error, full before the node
    // starts and never read meanwhile.
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    int flags = ::fcntl(err[1], F_GETFL);
    ::fcntl(err[1], F_SETFL, flags | O_NONBLOCK);
    std::string block(4096, 'f');
    while (::write(err[1], block.data(), block.size()) > 0) {}
    ::fcntl(err[1], F_SETFL, flags);
    Node n;
    start(n, 1, 60, err[1]);
    ::close(err[1]);
    ASSERT_TRUE(readUntil(n.caller, n.received, prompt, 15000)) << n.received;
    // Peers of another user, many of them, each refused with a report.
    auto refuse = [&](const Node& node, int times) {
        std::string sock = socketOf(node);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(30); // a node that stops taking connections fails the test, never hangs it
            if (!becomeNobody(true)) ::_exit(2);
            for (int i = 0; i < times; ++i) {
                int fd = connectTo(sock);
                if (fd < 0) ::_exit(3);
                ::close(fd);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(refuse(n, 1000), 0);
    // The caller's key still ends the run at once.
    ASSERT_EQ(::write(n.caller, "x", 1), 1);
    EXPECT_EQ(finish(n, 10), 0);
    EXPECT_TRUE(n.received.ends_with(creditsEnd));
    ::close(err[0]);

    // Read as a board reads it: the refusals summed, not a line each.
    Node m;
    start(m, 2);
    ASSERT_TRUE(readUntil(m.caller, m.received, prompt, 15000)) << m.received;
    ASSERT_EQ(refuse(m, 300), 0);
    ASSERT_EQ(::write(m.caller, "x", 1), 1);
    EXPECT_EQ(finish(m), 0);
    std::string text = errOf(2);
    std::istringstream in(text);
    std::string line;
    unsigned lines = 0, total = 0;
    std::regex single("^kestrel: monitor: refused a connection from uid 65534$");
    std::regex summed(R"(^kestrel: (\d+) refused monitor peers$)");
    while (std::getline(in, line)) {
        std::smatch m2;
        if (std::regex_match(line, single)) {
            ++lines;
            ++total;
        } else if (std::regex_match(line, m2, summed)) {
            ++lines;
            total += static_cast<unsigned>(std::stoul(m2[1]));
        }
    }
    EXPECT_EQ(total, 300u) << text;
    EXPECT_LE(lines, 4u) << text;
}

TEST_F(SysopProcessTest, SysopCommandsThatCannotLookSayWhy) {
    // A door directory that does not exist is an error for every command.
    const std::string gone = (dir / "gone").string();
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"status"}, {"list"}, {"attach", "1"}, {"on", "--force"}, {"auto", "--force"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv{sysop, "-d", gone};
        argv.insert(argv.end(), args.begin(), args.end());
        Result r = run(argv);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "kestrel-sysop: " + gone + ": No such file or directory\n");
    }
    // A directory that is no door's (a forgotten -d): nothing is made there
    // unless the sysop insists; KESTREL.CTL may have any letter case.
    fs::create_directory(dir / "other");
    const std::string other = (dir / "other").string();
    for (const char* command : {"on", "off", "auto"}) {
        SCOPED_TRACE(command);
        Result r = run({sysop, "-d", other, command});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "kestrel-sysop: " + other +
                             " holds no KESTREL.CTL: not a Kestrel door directory (give it with "
                             "-d DIR, or --force)\n");
        EXPECT_FALSE(fs::exists(dir / "other/.kestrel"));
    }
    Result forced = run({sysop, "-d", other, "--force", "on"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_TRUE(fs::exists(dir / "other/.kestrel/available"));
    fs::remove_all(dir / "other/.kestrel");
    std::ofstream(dir / "other/kestrel.ctl") << "BBSTYPE DOORSYS\r\n";
    Result lower = run({sysop, "-d", other, "off"});
    EXPECT_EQ(lower.code, 0) << lower.err;
    EXPECT_TRUE(lower.out.starts_with("not available")) << lower.out;

    // As a user who may enter the door directory but not the nodes' folder.
    if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) return;
    ::chmod(dir.c_str(), 0755);
    ASSERT_EQ(sysopRun({"on"}).code, 0);
    const std::string hint = "run kestrel-sysop as the nodes' user, root (the owner of " +
                             dir.string() + "/.kestrel), or with sudo\n";
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"status"}, {"list"}, {"attach", "1"}, {"off"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                      "--clear-groups"};
        for (const std::string& w : kestrel::test::programWords(sysop))
            argv.push_back(w);
        argv.insert(argv.end(), {"-d", dir.string()});
        argv.insert(argv.end(), args.begin(), args.end());
        Result r = run(argv);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "kestrel-sysop: " + dir.string() + "/.kestrel: Permission denied; " + hint);
    }
}

TEST_F(SysopProcessTest, TwoNodesWithOneNumberAreToldApart) {
    Node first, second;
    start(first, 1);
    ASSERT_TRUE(readUntil(first.caller, first.received, prompt, 15000)) << first.received;
    start(second, 1);
    ASSERT_TRUE(readUntil(second.caller, second.received, prompt, 15000)) << second.received;
    // The second one says so, once; its run goes on.
    std::string warning = "kestrel: node 1 is also run by another process (.kestrel/node-" +
                          std::to_string(first.pid) +
                          ".sock); this run goes on, and kestrel-sysop list marks both\n";
    for (int i = 0; i < 50 && errOf(1).find(warning) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count(errOf(1), "is also run by another process"), 1u) << errOf(1);
    EXPECT_NE(errOf(1).find(warning), std::string::npos) << errOf(1);

    Result r = sysopRun({"list"});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const Node* n : {&first, &second})
        EXPECT_TRUE(std::regex_search(
            r.out, std::regex("\n   1\\* " + std::to_string(n->pid) + " +EDDA MARSH")))
            << r.out;
    EXPECT_NE(r.out.find("* two or more processes run with this node number: attach pid:PID "
                         "picks one\n"),
              std::string::npos)
        << r.out;
    Result a = sysopRun({"attach", "1"});
    EXPECT_EQ(a.code, 1);
    EXPECT_EQ(a.err, "kestrel-sysop: 2 processes run as node 1 in " + dir.string() + " (PIDs " +
                         std::to_string(std::min(first.pid, second.pid)) + " " +
                         std::to_string(std::max(first.pid, second.pid)) +
                         "): attach pid:PID to pick one\n");
    // By its process number the sysop reaches the one meant.
    attach("pid:" + std::to_string(second.pid));
    waitScreen("Kestrel - Node 1");
    Result watched = sysopRun({"list"});
    for (const Node* n : {&first, &second})
        EXPECT_TRUE(
            std::regex_search(watched.out, std::regex("\n   1\\* " + std::to_string(n->pid) +
                                                      R"( +EDDA MARSH +60 m  \d\d:\d\d  )" +
                                                      (n == &second ? "1" : "0") + "\n")))
            << watched.out;
    tmux.keys("Up");
    waitScreen(R"(Kestrel - Node 1 +61:\d)");
    tmux.tmux("kill-server");
    for (Node* n : {&first, &second}) {
        ASSERT_EQ(::write(n->caller, "x", 1), 1);
        EXPECT_EQ(finish(*n), 0);
    }
}

} // namespace
