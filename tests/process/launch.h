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
    std::vector<std::string> argv;  // argv[0] is the program's path
    bool built = true;              // a built program (through the build's emulator); false: execv
    std::filesystem::path cwd;      // empty: the test's own
    std::vector<std::pair<std::string, std::string>> env; // set in the child, over what is there
    int terminal = -1;              // login_tty: a new session, this terminal its controlling one
                                    // and standard input, output and error
    bool newSession = false;        // setsid: a session of its own with no controlling terminal
    int in = -1, out = -1, err = -1; // onto 0, 1 and 2 (after `terminal`); -1 leaves it as it is
    std::vector<std::pair<int, int>> inherit; // {descriptor, number}: handed over as that number
    bool closeOthers = false; // every other descriptor from 3 up closed, close-on-exec or not
    std::optional<uid_t> user; // run as this uid and gid, with no supplementary groups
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
