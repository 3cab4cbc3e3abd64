#include "host/linux/terminal.h"

namespace kestrel::host::linuxhost {

namespace {

// No local screen and no local keyboard.
struct AbsentTerminal final : Terminal {
    bool present() const override { return false; }
    std::optional<std::uint16_t> readKey() override { return std::nullopt; }
    void show(const std::uint8_t*, int, const CursorState&, bool) override {}
    void bell() override {}
    void suspend() override {}
    void resume() override {}
    bool scrollToggle() const override { return false; }
};

} // namespace

std::unique_ptr<Terminal> makeTerminal(ConsoleMode) {
    return std::make_unique<AbsentTerminal>();
}
void restoreTerminalNow() {}
int terminalFd() {
    return -1;
}

} // namespace kestrel::host::linuxhost
