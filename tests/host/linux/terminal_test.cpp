// Which descriptor the local screen is drawn on, and who closes it: standard
// input when it is a terminal (the board's or the shell's, left open), else
// /dev/tty opened here (closed with the terminal), else an error with the
// errno and no screen. Each case runs in a child started the way a shell or
// a board would start the door, for a process has one controlling terminal.
#include "host/linux/terminal.h"
#include "support/descriptors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// In the child: what openTerminal found, whether makeTerminal gave a screen,
// whether standard input is still open after both, and how many descriptors
// are left over.
std::string probe() {
    namespace lh = host::linuxhost;
    std::size_t before = test::openDescriptorCount();
    std::string found;
    {
        lh::SysResult<lh::TerminalFd> t = lh::openTerminal();
        if (t)
            found = std::string("fd ") +
                    (t->fd == 0  ? "0"
                     : t->fd > 2 ? "above 2"
                                 : "1 or 2") +
                    (t->owned.get() == t->fd ? ", owned"
                     : t->owned              ? ", owns another"
                                             : "");
        else
            found = "errno " + std::to_string(t.error().code) + ", " + t.error().text;
    }
    bool present = lh::makeTerminal(host::codec::ConsoleMode::tty)->present();
    std::size_t after = test::openDescriptorCount();
    return found + "; " + (present ? "a screen" : "no screen") + "; stdin " +
           (::fcntl(0, F_GETFD) != -1 ? "open" : "closed") + "; " +
           std::to_string(static_cast<long>(after) - static_cast<long>(before)) + " left over";
}

enum class Start { stdinIsThePty, stdinIsNullUnderThePty, noTerminal };

// Runs probe() in a child started as `start` says; gives its line.
std::string probeIn(Start start) {
    int result[2];
    if (::pipe2(result, O_CLOEXEC) != 0) return "pipe failed";
    int master = -1;
    pid_t pid =
        start == Start::noTerminal ? ::fork() : ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::close(result[0]);
        if (start == Start::noTerminal) ::setsid();
        if (start != Start::stdinIsThePty) {
            int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, 0);
            ::close(null);
        }
        std::string line = probe();
        ssize_t wrote = ::write(result[1], line.data(), line.size());
        ::_exit(wrote == static_cast<ssize_t>(line.size()) ? 0 : 1);
    }
    ::close(result[1]);
    std::string line;
    // The child's screen output is taken from the pty so that no write of
    // its waits; its line comes through the pipe.
    for (int rounds = 0; rounds < 100; ++rounds) {
        pollfd p[2] = {{result[0], POLLIN, 0}, {master, POLLIN, 0}};
        if (::poll(p, master >= 0 ? 2 : 1, 100) <= 0) continue;
        char buf[512];
        if (master >= 0 && (p[1].revents & POLLIN) != 0) (void)::read(master, buf, sizeof buf);
        if ((p[0].revents & (POLLIN | POLLHUP)) == 0) continue;
        ssize_t n = ::read(result[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    ::close(result[0]);
    if (master >= 0) ::close(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) line += " (child failed)";
    return line;
}

TEST(LocalTerminal, DrawsOnStandardInputOrItsOwnTtyAndLeavesNoDescriptor) {
    struct Case {
        const char* name;
        Start start;
        std::string line;
    };
    const Case cases[] = {
        {"standard input is the terminal", Start::stdinIsThePty,
         "fd 0; a screen; stdin open; 0 left over"},
        {"standard input is not, the controlling terminal is", Start::stdinIsNullUnderThePty,
         "fd above 2, owned; a screen; stdin open; 0 left over"},
        {"no terminal at all", Start::noTerminal,
         "errno " + std::to_string(ENXIO) +
             ", /dev/tty: No such device or address; no screen; stdin open; 0 left over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probeIn(c.start), c.line);
    }
}

} // namespace
} // namespace kestrel
