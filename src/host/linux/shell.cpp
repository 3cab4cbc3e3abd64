#include "host/linux/shell.h"

#include "host/linux/fd.h"
#include "host/linux/signals.h"
#include "host/linux/terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

namespace {

// How long a child program is given to end after SIGTERM when the door itself
// has been asked to end.
constexpr int childGraceMs = 200;

// Waits for the child. When a signal asks the door to end meanwhile, or
// `watchFd` (>= 0) hangs up, the child is asked to end too (SIGTERM, then
// SIGKILL after a grace time) and reaped, so the door's own end is not held
// up. Result: false in that case.
bool waitForChild(pid_t pid, int& wstatus, int watchFd) {
    setRunningChild(pid);
    // The child's end wakes the poll through its pidfd; a stopped child does
    // not, so the poll also looks again every `stopCheckMs`.
    constexpr int stopCheckMs = 200;
    Fd pidFd(watchFd >= 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1);
    bool hungUp = false;
    for (;;) {
        if (endRequested()) break;
        if (watchFd >= 0) {
            pollfd p[2] = {{watchFd, POLLRDHUP, 0}, {pidFd.get(), POLLIN, 0}};
            int n = ::poll(p, pidFd ? 2 : 1, stopCheckMs);
            if (n > 0 && (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
                hungUp = true;
                break;
            }
            pid_t got = ::waitpid(pid, &wstatus, WNOHANG | WUNTRACED);
            if (got == 0 || (got < 0 && errno == EINTR)) continue;
            if (got == pid && WIFSTOPPED(wstatus)) {
                ::kill(pid, SIGCONT);
                continue;
            }
            setRunningChild(0);
            return true;
        }
        if (::waitpid(pid, &wstatus, WUNTRACED) == pid) {
            // A program stopped by Ctrl-Z in its own job has no shell to
            // bring it back: it goes on at once.
            if (WIFSTOPPED(wstatus)) {
                ::kill(pid, SIGCONT);
                continue;
            }
            setRunningChild(0);
            return true;
        }
        if (errno != EINTR) {
            setRunningChild(0);
            return true;
        }
    }
    pidFd.reset();
    // A shell in its own job may ignore SIGTERM (an interactive sh does): a
    // hang-up is what it takes as the end of its terminal's session.
    ::kill(pid, hungUp ? SIGHUP : SIGTERM);
    ::kill(pid, SIGCONT);
    for (int waited = 0; waited < childGraceMs; waited += 10) {
        if (::waitpid(pid, &wstatus, WNOHANG) == pid) {
            setRunningChild(0);
            return false;
        }
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
    setRunningChild(0);
    return false;
}

// Hands the terminal's foreground to process group `group`. The caller may
// be in a background group by then, where tcsetpgrp would stop it with
// SIGTTOU: the signal is blocked for the call.
void giveForeground(int tty, pid_t group) {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old);
    (void)::tcsetpgrp(tty, group); // fails only when the terminal is not ours: nothing to hand over
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

} // namespace

int LinuxShell::run(const std::string& program, const std::vector<std::string>& args) {
    if (terminal == nullptr || !terminal->present() || program.empty()) return -1;
    // The child's standard input, output and error are the sysop's terminal,
    // whatever the door's own descriptors are (the caller's line may be
    // standard input and output).
    int tty = terminalFd();
    if (tty < 0) return -1;
    std::vector<std::string> argvStore;
    argvStore.push_back(program);
    for (const auto& a : args)
        argvStore.push_back(a);
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The exec result travels back through a close-on-exec pipe: EOF means
    // the child program started.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    Fd reportRead(ends[0]), reportWrite(ends[1]);
    // Only a door in the foreground of its own controlling terminal has a
    // foreground to hand over.
    const bool ownsForeground = ::tcgetpgrp(tty) == ::getpgrp();
    terminal->suspend();
    pid_t pid = ::fork();
    if (pid == 0) {
        // The child ends in exec or _exit, where no destructor runs.
        ::close(reportRead.get());
        if (ownsForeground) {
            ::setpgid(0, 0);
            giveForeground(tty, ::getpgrp());
        }
        for (int fd = 0; fd <= 2; ++fd)
            if (tty != fd) ::dup2(tty, fd);
        // No other descriptor of the door (a caller's socket or tty among
        // them) reaches the child; the report pipe closes on exec.
        const int report = reportWrite.get();
        if (report > 3) ::close_range(3, static_cast<unsigned>(report - 1), 0);
        ::close_range(static_cast<unsigned>(report + 1), ~0u, 0);
        // The child gets the signals' default actions back.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        ::signal(SIGTSTP, SIG_DFL);
        ::signal(SIGTTIN, SIG_DFL);
        ::signal(SIGTTOU, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        ::execvp(argv[0], argv.data());
        int err = errno;
        ssize_t ignored = ::write(report, &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    reportWrite.reset(); // only the child's copy is left to end the report
    // The child runs as a job of its own in the foreground of the sysop's
    // terminal, as a shell runs its jobs: Ctrl-C, Ctrl-\ and Ctrl-Z typed
    // there reach the child's group only, never the door (whose caller would
    // be dropped). Both sides set the group, so neither waits on the other.
    if (pid > 0 && ownsForeground) {
        ::setpgid(pid, pid);
        giveForeground(tty, pid);
    }
    int status = -1;
    if (pid > 0) {
        int err = 0;
        ssize_t n;
        do {
            n = ::read(reportRead.get(), &err, sizeof err);
        } while (n < 0 && errno == EINTR && !endRequested());
        int wstatus = 0;
        if (!waitForChild(pid, wstatus, hangUpFd)) n = 1; // ended by the door's signal
        if (n <= 0) status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    reportRead.reset();
    if (pid > 0 && ownsForeground) giveForeground(tty, ::getpgrp());
    terminal->resume();
    return status;
}

} // namespace kestrel::host::linuxhost
