// The sysop's DOS shell (ALT-D): the command interpreter named by COMSPEC
// runs on the sysop's terminal with the local screen and the port put aside.
#pragma once

namespace kestrel::session {

// The local line ALT-D shows where no shell may run.
inline constexpr const char* shellRefusal = "Drop To Dos - not available on this screen";

// A shell runs only for a session the kit logged on itself, or on a screen
// the sysop chose (--console=tty, a kestrel-sysop viewer).
bool shellAllowed();
void dropToDos();
void runCommandShell();

} // namespace kestrel::session
