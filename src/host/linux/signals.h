// Signals: SIGPIPE ignored; SIGTERM and SIGINT end the program through the
// PC's normal end; SIGHUP drops the carrier of every caller line; fatal
// signals give the terminal back before the process dies. Whatever the door
// is doing when SIGTERM, SIGINT or SIGHUP arrives, the run ends within a
// second: should the normal end not have come by `endDeadlineMs`, the
// terminal is given back and the process ends with 128 + the signal.
#pragma once

#include <csignal>
#include <functional>

namespace kestrel::host::linuxhost {

// Installs the handlers. `restore` gives the terminal back (it must be
// async-signal-safe); it runs on a fatal signal before the default action.
void installSignalHandlers(void (*restore)());

// Acts on signals that arrived since the last call: SIGTERM/SIGINT end the
// program through `onTerminate` (set by the host), SIGHUP through `onHangUp`.
void actOnSignals();
// A signal that ends the run has arrived (acted on or not): waits that are
// not key-wait polls give up when it is set.
bool endRequested();
// The child program the door is waiting for (0: none). Should the deadline
// pass, it is killed with the door, so that no shell outlives the run.
void setRunningChild(int pid);
constexpr int endDeadlineMs = 800;
extern std::function<void(int signal)> onTerminate;
extern std::function<void()> onHangUp;
// Set by the SIGHUP handler, never cleared. Read on every carrier check, so
// it is a plain flag rather than a call.
extern volatile std::sig_atomic_t hangUpFlag;
inline bool hangUpSeen() {
    return hangUpFlag != 0;
}

} // namespace kestrel::host::linuxhost
