// The sysop's hot keys on the local keyboard (ALT-C chat, ALT-D shell, ALT-H
// help, ALT-I system information) and the help screen that lists them.
#pragma once

#include "common/pstring.h"

#include <array>
#include <string>
#include <string_view>

namespace kestrel::session {

struct HotKeyState {
    // Display names by letter A..Z, each the text its installer was given
    // (a literal); a letter with an empty name is not listed.
    std::array<std::string_view, 26> hotKeyNames{};
};
extern HotKeyState hotKeys;

void installHotKeys();
void hotKeyHelp();
// The help screen's lines as plain text (code page 437, LF line ends), for a
// help request made where there is no local screen.
std::string hotKeyHelpText();

} // namespace kestrel::session
