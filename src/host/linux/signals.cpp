/*
 * Turns signals into flags that ordinary code acts on later. The end and hang-up handlers only
 * record the signal and start a one-shot timer; actOnSignals then runs the matching callback
 * outside signal context. If the timer fires first, its handler ends the process itself.
 */
#include "host/linux/signals.h"

#include <csignal>
#include <cstring>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

namespace kestrel::host::linuxhost {

std::function<void(int)> onTerminate;
std::function<void()> onHangUp;
volatile std::sig_atomic_t hangUpFlag = 0;

namespace {

volatile std::sig_atomic_t pendingTerminate = 0;
volatile std::sig_atomic_t pendingHangUp = 0;
volatile std::sig_atomic_t firstEndSignal = 0; // never cleared
volatile std::sig_atomic_t runningChild = 0;
void (*restoreTerminal)() = nullptr;

// The first signal that ends the run starts the deadline; a timer signal is
// the one thing that reaches a process wherever it waits.
void startDeadline(int sig) {
    // A later signal neither extends the deadline nor changes the exit status: SIGTERM followed by
    // SIGINT still gives 128 + 15 = 143.
    if (firstEndSignal != 0) return;
    firstEndSignal = sig;
    itimerval deadline{};
    deadline.it_value.tv_sec = endDeadlineMs / 1000;
    // tv_usec must stay below one million, hence the split: 800 ms becomes 0 s and 800000 us.
    deadline.it_value.tv_usec = (endDeadlineMs % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &deadline, nullptr);
}

void onEndSignal(int sig) {
    pendingTerminate = sig;
    startDeadline(sig);
}
void onHupSignal(int sig) {
    pendingHangUp = 1;
    hangUpFlag = 1;
    startDeadline(sig);
}

// The normal end did not come in time: only async-signal-safe calls here.
void onDeadline(int) {
    // A pid of 0 would make kill hit the door's whole process group.
    if (runningChild > 0) ::kill(static_cast<pid_t>(runningChild), SIGKILL);
    if (restoreTerminal != nullptr) restoreTerminal();
    ::_exit(128 + firstEndSignal);
}

void onFatalSignal(int sig) {
    if (restoreTerminal != nullptr) restoreTerminal();
    // The signal is blocked while its handler runs, so the raised one takes effect on return, with
    // the default action.
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    ::sigaction(sig, &sa, nullptr);
}

} // namespace

void installSignalHandlers(void (*restore)()) {
    restoreTerminal = restore;
    install(SIGPIPE, SIG_IGN, 0);
    // Without SA_RESTART a blocking waitpid or read returns EINTR, which lets its loop check
    // endRequested.
    install(SIGTERM, onEndSignal, 0);
    install(SIGINT, onEndSignal, 0);
    install(SIGHUP, onHupSignal, 0);
    install(SIGALRM, onDeadline, 0);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        install(sig, onFatalSignal, static_cast<int>(SA_RESETHAND));
}

void setRunningChild(int pid) {
    runningChild = pid;
}

bool endRequested() {
    return firstEndSignal != 0;
}

void actOnSignals() {
    if (pendingHangUp) {
        // Cleared before the callback, so a signal arriving during it is kept for the next call.
        pendingHangUp = 0;
        if (onHangUp) onHangUp();
    }
    if (pendingTerminate) {
        int sig = pendingTerminate;
        pendingTerminate = 0;
        if (onTerminate) onTerminate(sig);
    }
}

} // namespace kestrel::host::linuxhost
