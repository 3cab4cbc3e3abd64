// The sysop's hot keys on the local keyboard (ALT-C chat, ALT-D shell, ALT-H
// help, ALT-I system information) and the help screen that lists them.
#pragma once

#include "common/pstring.h"

#include <array>
#include <optional>

namespace kestrel::session {

struct HotKeyState {
    // Display names by letter A..Z; a letter without a name is not listed.
    std::array<std::optional<Text>, 26> hotKeyNames{};
};
extern HotKeyState hotKeys;

void installHotKeys();
void hotKeyHelp();

} // namespace kestrel::session
