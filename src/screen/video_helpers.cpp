#include "screen/video_helpers.h"

#include "common/numbers.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/memory.h"

#include <cstring>

namespace kestrel::screen {

ScreenSaveState screenSave;

namespace {

// INT 10h AH=12h BL=10h: EGA information. BH comes back 0 for a colour
// display, 1 for monochrome; an adapter without the service leaves BX alone.
pc::Registers egaInformation() {
    pc::Registers r;
    r.setAh(0x12);
    r.bx = 0x0010;
    pc::intr(0x10, r);
    return r;
}

} // namespace

bool egaPresent() {
    return egaInformation().bx != 0x0010;
}

std::uint8_t detectAdapter() {
    if (egaPresent()) return egaInformation().bh() == 0 ? egaColour : egaMonochrome;
    pc::Registers r;
    pc::intr(0x11, r);
    // Bits 5-4: the initial video mode; 3 is 80-column monochrome.
    return ((r.ax >> 4) & 3) == 3 ? monochromeAdapter : colourAdapter;
}

std::uint16_t characterHeight() {
    switch (detectAdapter()) {
    case monochromeAdapter: return 14;
    case colourAdapter: return 8;
    default: {
        // INT 10h AX=1130h BH=0: font information, CX bytes per character.
        pc::Registers r;
        r.ax = 0x1130;
        r.setBh(0);
        pc::intr(0x10, r);
        return r.cx;
    }
    }
}

std::uint16_t textScreenSegment() {
    std::uint8_t kind = detectAdapter();
    return kind == monochromeAdapter || kind == egaMonochrome ? pc::monoTextSegment
                                                              : pc::colourTextSegment;
}

void hideCursor() {
    pc::Registers r;
    r.setAh(0x01);
    r.cx = 0x2000; // start line with bit 5 set: no cursor
    pc::intr(0x10, r);
}

void showCursor() {
    std::uint16_t h = characterHeight();
    pc::Registers r;
    r.setAh(0x01);
    // Scan lines wrap in their byte on purpose, as the register does.
    r.setCh(static_cast<std::uint8_t>(h - 2));
    r.setCl(static_cast<std::uint8_t>(h - 1));
    pc::intr(0x10, r);
}

void saveScreen() {
    const std::uint8_t* screen = pc::farPointer(textScreenSegment(), 0);
    screenSave.screenSaveBuffer.assign(screen, screen + screenSaveBytes);
    screenSave.screenSaveColumn = static_cast<std::uint16_t>(pc::whereX());
    screenSave.screenSaveRow = static_cast<std::uint16_t>(pc::whereY());
}

void restoreScreen() {
    std::uint8_t* screen = pc::farPointer(textScreenSegment(), 0);
    if (screenSave.screenSaveBuffer.size() == screenSaveBytes)
        std::memcpy(screen, screenSave.screenSaveBuffer.data(), screenSaveBytes);
    else
        std::memset(screen, 0, screenSaveBytes);
    pc::gotoXY(screenSave.screenSaveColumn, screenSave.screenSaveRow);
}

Text upperCaseText(const Text& text) {
    return upperCase(text);
}

} // namespace kestrel::screen
