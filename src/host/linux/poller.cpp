#include "host/linux/poller.h"

#include "host/linux/signals.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <vector>

namespace kestrel::host::linuxhost {

namespace {
std::vector<Pollable*> pollables;
}

void addPollable(Pollable* p) {
    if (std::find(pollables.begin(), pollables.end(), p) == pollables.end()) pollables.push_back(p);
}

void removePollable(Pollable* p) {
    std::erase(pollables, p);
}

void pollInputs(std::uint32_t ms) {
    std::vector<pollfd> fds;
    std::vector<Pollable*> owners;
    for (Pollable* p : pollables) {
        if (p->hasBufferedInput()) ms = 0;
        int fd = p->pollFd();
        if (fd < 0) continue;
        fds.push_back({fd, p->pollEvents(), 0});
        owners.push_back(p);
    }
    int timeout = ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR) n = 0;
    // An input handled earlier in this round may have closed another one and
    // handed its slot to a new connection: the old events are not the new one's.
    for (std::size_t i = 0; n > 0 && i < fds.size(); ++i)
        if (fds[i].revents != 0 && owners[i]->pollFd() == fds[i].fd)
            owners[i]->onReady(fds[i].revents);
    actOnSignals();
}

} // namespace kestrel::host::linuxhost
