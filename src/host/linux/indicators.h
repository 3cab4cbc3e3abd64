#pragma once

#include "host/codec/options.h"
#include "host/host.h"
#include "host/linux/sys_result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kestrel::host::linuxhost {

// What the sysop has said of their availability at `nowMs` (coarse monotonic
// milliseconds): on, off, or nothing when it is not set.
using SysopSays = std::function<std::optional<bool>(std::uint64_t nowMs)>;

// The Scroll Lock source: the --scroll-lock setting wins; otherwise what
// `sysopSays` (empty: nothing), then the Scroll Lock flag of the Linux
// console when the terminal is a virtual console, then a keyboard LED under
// /sys/class/leds/*::scrolllock, then the terminal's toggle key.
std::unique_ptr<Indicators> makeIndicators(const codec::Options& options, const Terminal& terminal,
                                           SysopSays sysopSays);

// Whether the LED whose sysfs brightness file is `brightnessPath` is lit (a
// brightness other than 0); the error when the file cannot be read or is
// empty.
SysResult<bool> ledLit(const std::string& brightnessPath);

} // namespace kestrel::host::linuxhost
