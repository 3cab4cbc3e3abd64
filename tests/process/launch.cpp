/*
 * Forks a child, shapes its descriptors, session, user, directory and environment as a Launch
 * asks, and executes a program in it. The parent gets the pid from launch and passes it to
 * waitEnd, which polls for the raw wait status that exitCode decodes; runToEnd chains all three
 * and collects the output. Setup failures in the child show only as its exit code.
 */
#include "process/launch.h"

#include "process/program_exec.h"
#include "support/read_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace kestrel::test {
namespace {

using Clock = std::chrono::steady_clock;

// Every source first onto a free number above all the targets, then each
// onto its target: no handing over overwrites a descriptor another one
// still needs, and dup2 onto another number clears close-on-exec.
void handOver(const std::vector<std::pair<int, int>>& wiring) {
    // With targets 0, 1, 2 and 5 this becomes 6, so no staged copy can land on a target. The
    // copies are close-on-exec and vanish when the program starts.
    int above = 3;
    for (const auto& [fd, target] : wiring)
        above = std::max(above, target + 1);
    std::vector<std::pair<int, int>> staged;
    for (const auto& [fd, target] : wiring)
        staged.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, above), target);
    for (const auto& [high, target] : staged)
        ::dup2(high, target);
}

// Closes every descriptor from 3 up but `keep`.
void closeAllBut(std::vector<int> keep) {
    std::sort(keep.begin(), keep.end());
    unsigned from = 3;
    for (int fd : keep) {
        // Skips duplicates and the standard descriptors. Keeping 5 and 7 closes 3 to 4, then 6,
        // then 8 and up.
        if (fd < 3 || static_cast<unsigned>(fd) < from) continue;
        if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    ::close_range(from, ~0u, 0);
}

// Leaves through _exit when the exec fails, so the forked copy of the test runs no exit handlers
// and flushes no inherited buffers.
[[noreturn]] void exec(const Launch& l, char* const argv[]) {
    if (l.built)
        execProgram(argv[0], argv);
    else
        ::execv(argv[0], argv);
    ::_exit(noExec);
}

[[noreturn]] void becomeProgram(const Launch& l, char* const argv[]) {
    if (l.atStart) l.atStart();
    // Comes before the wiring because login_tty puts the terminal on 0, 1 and 2; descriptors given
    // explicitly then replace it.
    if (l.terminal >= 0) ::login_tty(l.terminal);
    if (l.newSession) ::setsid();
    std::vector<std::pair<int, int>> wiring;
    if (l.in >= 0) wiring.emplace_back(l.in, 0);
    if (l.out >= 0) wiring.emplace_back(l.out, 1);
    if (l.err >= 0) wiring.emplace_back(l.err, 2);
    wiring.insert(wiring.end(), l.inherit.begin(), l.inherit.end());
    handOver(wiring);
    if (l.closeOthers) {
        std::vector<int> keep;
        for (const auto& [fd, target] : l.inherit)
            keep.push_back(target);
        closeAllBut(keep);
    }
    // The user id goes last: once root is given up, the groups can no longer be changed.
    if (l.user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(*l.user) != 0 || ::setuid(*l.user) != 0))
        ::_exit(noUser);
    if (!l.cwd.empty() && ::chdir(l.cwd.c_str()) != 0) ::_exit(noCwd);
    for (const auto& [name, value] : l.env)
        ::setenv(name.c_str(), value.c_str(), 1);
    // Runs with the final descriptors in place, so a hook that closes 1 closes the program's own
    // standard output.
    if (l.beforeExec) l.beforeExec();
    if (!l.underShell) exec(l, argv);
    // The middle process stays as the parent and passes the result on as a shell does: a job
    // killed by SIGSEGV (11) gives 139.
    pid_t job = ::fork();
    if (job == 0) exec(l, argv);
    ::signal(SIGHUP, SIG_IGN);
    int status = 0;
    while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {}
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

} // namespace

pid_t launch(const Launch& l) {
    std::vector<std::string> store = l.argv;
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) becomeProgram(l, argv.data());
    return pid;
}

int waitEnd(pid_t pid, std::chrono::milliseconds limit, const std::function<void()>& meanwhile,
            bool killLate) {
    auto since = Clock::now();
    for (;;) {
        if (meanwhile)
            meanwhile();
        else
            ::usleep(5000);
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        // Checked after waitpid, so a child that has ended by then still yields its status.
        // Without killLate the child is left running for the caller to reap.
        if (Clock::now() - since > limit) {
            if (killLate) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            return -1;
        }
    }
}

int exitCode(int status) {
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Ended runToEnd(Launch l, std::chrono::milliseconds limit) {
    int sv[2], e[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    EXPECT_EQ(::pipe2(e, O_CLOEXEC), 0);
    // Applies only when neither is set; otherwise the socketpair stays unconnected to the program
    // and out remains empty.
    if (l.in < 0 && l.out < 0) l.in = l.out = sv[1];
    l.err = e[1];
    pid_t pid = launch(l);
    ::close(sv[1]);
    ::close(e[1]);
    Ended r;
    int status = waitEnd(pid, limit, [&] {
        readUntil(sv[0], r.out, "\x01never", 20);
        readUntil(e[0], r.err, "\x01never", 1);
    });
    // Picks up error text written between the last poll and the exit.
    readUntil(e[0], r.err, "\x01never", 50);
    ::close(sv[0]);
    ::close(e[0]);
    r.code = exitCode(status);
    return r;
}

} // namespace kestrel::test
