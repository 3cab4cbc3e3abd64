#include "support/fuzz_host.h"

#include "host/linux/files.h"
#include "pc/machine.h"

#include <memory>

namespace kestrel::fuzz {

host::scripted::ScriptedHost& freshMachine() {
    static std::unique_ptr<host::scripted::ScriptedHost> h;
    h = std::make_unique<host::scripted::ScriptedHost>();
    // Drop-file and configuration inputs are real files in a temporary directory.
    h->files = &host::linuxhost::linuxFiles();
    host::install(h.get());
    pc::reset();
    return *h;
}

} // namespace kestrel::fuzz
