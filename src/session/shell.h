// The sysop's DOS shell (ALT-D): the command interpreter named by COMSPEC
// runs on the sysop's terminal with the local screen and the port put aside.
#pragma once

namespace kestrel::session {

// The local line ALT-D shows where no shell may run.
inline constexpr const char* shellRefusal =
    "Drop To Dos - not available on this screen (start with --console=tty)";

// A shell runs only on a screen the sysop chose: the terminal asked for with
// --console=tty, or a kestrel-sysop viewer. A local logon is no proof: on
// Linux the terminal of a "local" session may be a caller's pty.
bool shellAllowed();
void dropToDos();
void runCommandShell();

} // namespace kestrel::session
