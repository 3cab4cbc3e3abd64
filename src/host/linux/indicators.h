#pragma once

#include "host/host.h"
#include "host/linux/options.h"

#include <memory>

namespace kestrel::host::linuxhost {

// The Scroll Lock source: the --scroll-lock setting wins; otherwise the
// sysop's availability set with kestrel-sysop in the folder open as
// `sysopDirFd` (-1: none), then the Scroll Lock flag of the Linux console
// when the terminal is a virtual console, then a keyboard LED under
// /sys/class/leds/*::scrolllock, then the terminal's toggle key.
std::unique_ptr<Indicators> makeIndicators(const Options& options, const Terminal& terminal,
                                           int sysopDirFd);

} // namespace kestrel::host::linuxhost
