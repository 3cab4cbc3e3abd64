/*
 * Keeps the process-wide host pointer that current() checks and dereferences, and the failure
 * exits that abort.
 */
#include "host/host.h"

#include <cstdio>
#include <cstdlib>

namespace kestrel::host {

namespace detail {
Host* activeHost = nullptr;

void noHostInstalled() {
    std::fputs("kestrel: no host installed\n", stderr);
    std::abort();
}

void noFilesInstalled() {
    std::fputs("kestrel: the host has no file system\n", stderr);
    std::abort();
}
} // namespace detail

// Stores only the pointer, so the host must outlive its use.
void install(Host* host) {
    detail::activeHost = host;
}
bool installed() {
    return detail::activeHost != nullptr;
}

} // namespace kestrel::host
