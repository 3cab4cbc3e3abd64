#include "session/status.h"

#include "common/numbers.h"
#include "pc/console.h"
#include "screen/video_helpers.h"
#include "session/output.h"
#include "setup/door_session.h"

namespace kestrel::session {

using setup::doorSession;

StatusState status;

namespace {

constexpr int timeColumn = 70;
constexpr int screenWidth = 80;

} // namespace

void statusBegin() {
    status.cursorX = pc::whereX();
    status.cursorY = pc::whereY();
    screen::hideCursor();
    pc::window(1, 1, screenWidth, doorSession.screenLines);
    status.foreground = doorSession.localForeground;
    status.background = doorSession.localBackground;
    setLocalForeground(doorSession.statusForeground);
    setLocalBackground(doorSession.statusBackground);
    if (!doorSession.statusRedraw) return;
    pc::gotoXY(1, doorSession.screenLines);
    pc::clrEol();
    pc::write(doorSession.userFirstName);
    pc::write(" ");
    pc::write(doorSession.userLastName);
    Text name = doorSession.doorName + " - Node " + decimal(doorSession.nodeNumber);
    // Centred on column 40; over the names where they meet.
    pc::gotoXY(40 - static_cast<int>(name.size()) / 2, doorSession.screenLines);
    pc::write(name);
    doorSession.statusRedraw = false;
}

void statusShowTime(std::uint16_t hours, std::uint16_t minutes, std::uint16_t seconds) {
    // The begun minute is shown as seconds, hence the 1 taken off: limit 60, no adjustment,
    // 0:10:15 elapsed gives 49:45.
    std::int32_t left =
        doorSession.timeLimit - 1 + doorSession.timeAdjust -
        (static_cast<std::int16_t>(hours) * 60 + static_cast<std::int16_t>(minutes));
    std::int32_t secs = 60 - static_cast<std::int16_t>(seconds);
    Text text = decimal(left) + ":" + decimal(secs) + "   ";
    // A character in the last column of the bottom row would scroll the whole
    // screen; an extreme value is cut there instead.
    text.truncate(screenWidth - timeColumn);
    pc::gotoXY(timeColumn, doorSession.screenLines);
    pc::write(text);
}

void statusEnd() {
    setLocalForeground(status.foreground);
    setLocalBackground(status.background);
    // Leaves the bottom row outside the window, rows 1 to 24 of 25, so door output stays off it.
    pc::window(1, 1, screenWidth, doorSession.screenLines - 1);
    pc::gotoXY(status.cursorX, status.cursorY);
    screen::showCursor();
}

} // namespace kestrel::session
