#include "host/linux/indicators.h"

#include "host/linux/fd.h"
#include "host/linux/files.h"
#include "host/linux/terminal.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kestrel::host::linuxhost {

using namespace codec;

namespace {

struct FixedIndicators final : Indicators {
    bool on;
    explicit FixedIndicators(bool value) : on(value) {}
    bool scrollLock() override { return on; }
};

// On while the flag file exists: a BBS menu or a cron job can create and
// remove it.
struct FlagFileIndicators final : Indicators {
    std::string path;
    explicit FlagFileIndicators(std::string p) : path(std::move(p)) {}
    bool scrollLock() override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }
};

std::string findSysfsLed() {
    const char* base = "/sys/class/leds";
    std::string found;
    // No LED folder (a machine without keyboard LEDs, a container): no LED.
    (void)forEachEntry(base, [&](const char* entry, int) {
        std::string name = entry;
        const std::string suffix = "::scrolllock";
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::string path = std::string(base) + "/" + name + "/brightness";
            if (::access(path.c_str(), R_OK) == 0 && (found.empty() || path < found)) found = path;
        }
    });
    return found;
}

std::uint64_t coarseMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec / 1'000'000);
}

struct AutomaticIndicators final : Indicators {
    const Terminal& terminal;
    std::string ledPath;
    SysopSays sysopSays;
    AutomaticIndicators(const Terminal& t, SysopSays says)
        : terminal(t), ledPath(findSysfsLed()), sysopSays(std::move(says)) {}

    bool scrollLock() override {
        if (sysopSays) {
            if (std::optional<bool> said = sysopSays(coarseMs())) return *said;
        }
        int fd = terminalFd();
        char flags = 0;
        // A virtual console keeps a Scroll Lock flag of its own, toggled by
        // the key, as the PC keeps bit 4 of its keyboard flag byte; the LED
        // (KDGETLED) only follows it where a keyboard with LEDs is attached.
        // KDGKBLED answers only on a virtual console.
        if (fd >= 0 && ::ioctl(fd, KDGKBLED, &flags) == 0) return (flags & LED_SCR) != 0;
        if (!ledPath.empty()) {
            if (SysResult<bool> lit = ledLit(ledPath)) return *lit;
        }
        return terminal.scrollToggle();
    }
};

} // namespace

SysResult<bool> ledLit(const std::string& brightnessPath) {
    Fd f(::open(brightnessPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!f) return SysError::of(brightnessPath, errno);
    char buf[16] = {};
    ssize_t n = ::read(f.get(), buf, sizeof buf - 1);
    if (n < 0) return SysError::of(brightnessPath, errno);
    if (n == 0) return SysError::because(brightnessPath + ": empty", ENODATA);
    return std::strtol(buf, nullptr, 10) != 0;
}

std::unique_ptr<Indicators> makeIndicators(const codec::Options& options, const Terminal& terminal,
                                           SysopSays sysopSays) {
    switch (options.scrollLock) {
    case ScrollLockMode::on: return std::make_unique<FixedIndicators>(true);
    case ScrollLockMode::off: return std::make_unique<FixedIndicators>(false);
    case ScrollLockMode::file: return std::make_unique<FlagFileIndicators>(options.scrollLockFile);
    case ScrollLockMode::automatic: break;
    }
    return std::make_unique<AutomaticIndicators>(terminal, std::move(sysopSays));
}

} // namespace kestrel::host::linuxhost
