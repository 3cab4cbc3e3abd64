#include "app/driver.h"
#include "host/monitor/monitor.h"
#include "run.h"
#include "session/time_limit.h"
#include "setup/door_session.h"

namespace {

// What kestrel-sysop list shows of this node: read from the session record
// when a client asks, once the drop file has named the caller.
kestrel::host::monitor::NodeInfo nodeInfo() {
    using kestrel::setup::doorSession;
    kestrel::host::monitor::NodeInfo info;
    if (doorSession.userFirstName.empty() && doorSession.userLastName.empty()) return info;
    info.ready = true;
    info.node = doorSession.nodeNumber;
    info.name = std::string(doorSession.userFirstName.view());
    if (!doorSession.userLastName.empty())
        info.name += " " + std::string(doorSession.userLastName.view());
    info.minutesLeft = kestrel::session::minutesLeft();
    return info;
}

} // namespace

int main(int argc, char** argv) {
    kestrel::host::monitor::setNodeInfoSource(nodeInfo);
    return kestrel::run(argc, argv, kestrel::app::doorMain);
}
