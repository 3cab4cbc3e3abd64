#include "run.h"

#include "host/linux/process_start.h"
#include "host/node/linux_host.h"
#include "pc/machine.h"
#include "pc/process.h"

namespace kestrel {

int run(int argc, char** argv, const std::function<void()>& door) {
    host::linuxhost::prepareProcess();
    // A terminating signal ends the door as its own end does: the exit
    // routines run and open files are written out; 128 plus the signal
    // number is the exit code shells expect.
    auto ended = host::node::startHost(argc, argv, [](int signal) { pc::terminate(128 + signal); });
    if (ended) return *ended;
    pc::reset();
    door();
    pc::terminate(0);
}

} // namespace kestrel
