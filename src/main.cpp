#include "app/driver.h"
#include "host/linux/linux_host.h"
#include "host/linux/monitor.h"
#include "session/time_limit.h"
#include "setup/door_session.h"

namespace {

// What kestrel-sysop list shows of this node: read from the session record
// when a client asks, once the drop file has named the caller.
kestrel::host::linuxhost::NodeInfo nodeInfo() {
    using kestrel::setup::session;
    kestrel::host::linuxhost::NodeInfo info;
    if (session.userFirstName.empty() && session.userLastName.empty()) return info;
    info.ready = true;
    info.node = session.nodeNumber;
    info.name = std::string(session.userFirstName.view());
    if (!session.userLastName.empty()) info.name += " " + std::string(session.userLastName.view());
    info.minutesLeft = kestrel::session::minutesLeft();
    return info;
}

} // namespace

int main(int argc, char** argv) {
    kestrel::host::linuxhost::setNodeInfoSource(nodeInfo);
    return kestrel::host::linuxhost::runHost(argc, argv, kestrel::app::doorMain);
}
