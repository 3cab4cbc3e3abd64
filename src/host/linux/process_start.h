// The first steps of the program, before anything of its own is opened.
#pragma once

namespace kestrel::host::linuxhost {

// Opens /dev/null on each of descriptors 0-2 that is closed, so that no
// socket or file the program opens later can land there and be taken for
// the caller's line or the sysop's screen; and ignores SIGXFSZ, so that a
// write past a file-size limit (a quota wrapper's) fails with EFBIG and the
// program ends through its own error path instead of being killed mid-line.
void prepareProcess();

// Whether descriptor `fd` (0-2) was closed when the program started.
bool closedAtStart(int fd);

} // namespace kestrel::host::linuxhost
