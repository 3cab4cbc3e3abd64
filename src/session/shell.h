// The sysop's DOS shell (ALT-D): the command interpreter named by COMSPEC
// runs on the sysop's terminal with the local screen and the port put aside.
#pragma once

namespace kestrel::session {

void dropToDos();
void runCommandShell();

} // namespace kestrel::session
