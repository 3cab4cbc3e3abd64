#include "host/linux/shell.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

int LinuxShell::run(const std::string& program, const std::vector<std::string>& args) {
    if (terminal == nullptr || !terminal->present() || program.empty()) return -1;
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
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return -1;
    terminal->suspend();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        // The child gets the signals' default actions back.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGHUP, SIG_DFL);
        ::execvp(argv[0], argv.data());
        int err = errno;
        ssize_t ignored = ::write(report[1], &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    int status = -1;
    if (pid > 0) {
        int err = 0;
        ssize_t n;
        do {
            n = ::read(report[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
        if (n <= 0) status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    ::close(report[0]);
    terminal->resume();
    return status;
}

} // namespace kestrel::host::linuxhost
