// Fuzz targets run the door's code on the scripted host; this powers a
// fresh PC for each input.
#pragma once

#include "host/scripted/scripted_host.h"

namespace kestrel::fuzz {

// Installs a new scripted host and resets the PC; valid until the next call.
host::scripted::ScriptedHost& freshMachine();

// While it lives, the current directory is a directory of this process's own
// (made by mkdtemp on first use, so parallel runs with -jobs or -fork never
// share one; removed when the process ends). Afterwards the directory is the
// one the fuzzer was started in again, where it reads its corpus files.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const char* target);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
};

} // namespace kestrel::fuzz
