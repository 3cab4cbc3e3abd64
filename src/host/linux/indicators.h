#pragma once

#include "host/host.h"
#include "host/linux/options.h"

#include <memory>

namespace kestrel::host::linuxhost {

// The Scroll Lock source: the --scroll-lock setting wins; otherwise the Linux
// console's LED state when the terminal is a virtual console, then a keyboard
// LED under /sys/class/leds/*::scrolllock, then the terminal's toggle key.
std::unique_ptr<Indicators> makeIndicators(const Options& options, const Terminal& terminal);

} // namespace kestrel::host::linuxhost
