// The status line on the bottom row of the local screen: the caller's name,
// door name and node, and the countdown of the time left. The caller never
// sees it.
#pragma once

#include <cstdint>

namespace kestrel::session {

struct StatusState {
    // Held from statusBegin to statusEnd.
    int cursorX = 1, cursorY = 1;
    std::int16_t foreground = 7, background = 0;
};
extern StatusState status;

// Opens the whole screen in the status colours, with the cursor hidden, and
// draws the fixed part when statusRedraw asks for it.
void statusBegin();
// The countdown at column 70 from the elapsed time since logon.
void statusShowTime(std::uint16_t hours, std::uint16_t minutes, std::uint16_t seconds);
// The local colours, window and cursor as they were before statusBegin.
void statusEnd();

} // namespace kestrel::session
