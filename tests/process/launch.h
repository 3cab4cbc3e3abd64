// Starting a program the way a board or a sysop starts it, and waiting for
// its end: one fork and exec for every process test, so that what the child
// holds (standard I/O, descriptors at chosen numbers, its session, its user)
// is said in the test and done in one place.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::test {

struct Launch {
    // argv[0] is the program's path: a built one, started through the build's
    // emulator, or with `built` false a host program, started with execv.
    std::vector<std::string> argv;
    bool built = true;
    std::filesystem::path cwd; // empty: the test's own
    // Set in the child, over what is there.
    std::vector<std::pair<std::string, std::string>> env;
    // login_tty: a new session with this terminal as its controlling one and
    // as standard input, output and error.
    int terminal = -1;
    bool newSession = false; // setsid: a session of its own, no controlling terminal
    // Onto 0, 1 and 2 (after `terminal`); -1 leaves that one as it is.
    int in = -1, out = -1, err = -1;
    // {descriptor, number}: each handed over as that number.
    std::vector<std::pair<int, int>> inherit;
    // Every other descriptor from 3 up closed, close-on-exec or not.
    bool closeOthers = false;
    std::optional<uid_t> user; // its uid and gid, with no supplementary groups
    // A stand-in shell leads the session and runs the program as its job:
    // the shell ignores SIGHUP and ends with the job's exit code.
    bool underShell = false;
    std::function<void()> atStart;    // in the child, first of all
    std::function<void()> beforeExec; // in the child, last before exec
};

// Exit codes of a child that could not become the program.
inline constexpr int noCwd = 120;  // chdir failed
inline constexpr int noExec = 121; // exec failed
inline constexpr int noUser = 122; // the user could not be taken on

// Forks and execs `l`; gives the child's pid (-1 when fork failed).
pid_t launch(const Launch& l);

// Waits up to `limit` for `pid` to end, calling `meanwhile` before each look
// (a short read of what the child writes; a 5 ms sleep when empty). Gives
// the wait status, or -1 when it had not ended in time: it is killed and
// reaped then, unless `killLate` is false.
int waitEnd(pid_t pid, std::chrono::milliseconds limit, const std::function<void()>& meanwhile = {},
            bool killLate = true);

// The exit code of a wait status; -1 for a child ended by a signal, or -1.
int exitCode(int status);

// A run to its end with the door on a board's socketpair (standard input and
// output, unless `l` wires them) and standard error on a pipe, both read
// while it runs: the exit code (-1: killed after `limit`, or by a signal)
// and what came on each.
struct Ended {
    int code = -1;
    std::string out, err;
};
Ended runToEnd(Launch l, std::chrono::milliseconds limit);

} // namespace kestrel::test
