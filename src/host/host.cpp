#include "host/host.h"

#include <cstdio>
#include <cstdlib>

namespace kestrel::host {

namespace {
Host* active = nullptr;
}

Host& current() {
    if (active == nullptr) {
        std::fputs("kestrel: no host installed\n", stderr);
        std::abort();
    }
    return *active;
}

void install(Host* host) {
    active = host;
}
bool installed() {
    return active != nullptr;
}

} // namespace kestrel::host
