#include "host/linux/signals.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace kestrel::host::linuxhost {

std::function<void(int)> onTerminate;
std::function<void()> onHangUp;
volatile std::sig_atomic_t hangUpFlag = 0;

namespace {

volatile std::sig_atomic_t pendingTerminate = 0;
volatile std::sig_atomic_t pendingHangUp = 0;
void (*restoreTerminal)() = nullptr;

void onEndSignal(int sig) {
    pendingTerminate = sig;
}
void onHupSignal(int) {
    pendingHangUp = 1;
    hangUpFlag = 1;
}

void onFatalSignal(int sig) {
    if (restoreTerminal != nullptr) restoreTerminal();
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
    install(SIGTERM, onEndSignal, 0);
    install(SIGINT, onEndSignal, 0);
    install(SIGHUP, onHupSignal, 0);
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        install(sig, onFatalSignal, static_cast<int>(SA_RESETHAND));
}

void actOnSignals() {
    if (pendingHangUp) {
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
