#include "session/output.h"

#include "comm/port.h"
#include "common/numbers.h"
#include "pc/console.h"
#include "pc/process.h"
#include "screen/ansi.h"
#include "setup/door_session.h"

#include <algorithm>
#include <string_view>

namespace kestrel::session {

using setup::doorSession;

const std::array<std::int16_t, 16> ansiForegroundCodes = {30,  34,  32,  36,  31,  35,  33,  37,
                                                          130, 134, 132, 136, 131, 135, 133, 137};
const std::array<std::int16_t, 8> ansiBackgroundCodes = {40, 44, 42, 46, 41, 45, 43, 47};

namespace {

constexpr char bell = 7;

// True when the local copy must differ from the text: QUIET drops bells.
bool dropsBells(const Text& text) {
    return doorSession.quietMode &&
           text.view().find(static_cast<char>(bell)) != std::string_view::npos;
}

// The local copy of a text without its bells.
Text withoutBells(std::string_view text) {
    Text out;
    for (char c : text)
        if (c != bell) out.append(c);
    return out;
}

// The line end that fits after a text: a text is at most 255 bytes, so a
// line of 254 keeps only the CR and one of 255 none.
std::string_view lineEndAfter(std::size_t size) {
    std::string_view end = "\r\n";
    return end.substr(0, std::min(end.size(), Text::capacity() - size));
}

void writeLocal(const Text& text) {
    if (doorSession.localAnsi)
        screen::ansiWrite(text);
    else
        pc::write(text.view());
}

// The line ends ready made, for the ANSI interpreter's texts: constants,
// built by the compiler, so no start-up work and no writable memory.
const Text& lineEndText(std::size_t size) {
    static constexpr Text full("\r\n"), crOnly("\r"), none;
    std::size_t fits = lineEndAfter(size).size();
    return fits == 2 ? full : fits == 1 ? crOnly : none;
}

} // namespace

void sendRemote(const Text& text) {
    comm::sendBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void sendRemoteChar(std::uint8_t c) {
    comm::sendByte(c);
}

void setLocalForeground(std::int16_t colour) {
    // The console keeps the low byte: colour and blink bit.
    if (doorSession.localColour) pc::textColor(static_cast<std::uint8_t>(colour));
    doorSession.localForeground = colour;
}

void setLocalBackground(std::int16_t colour) {
    if (doorSession.localColour) pc::textBackground(static_cast<std::uint8_t>(colour & 7));
    doorSession.localBackground = colour;
}

void doorWrite(const Text& text) {
    if (!doorSession.localMode) sendRemote(text);
    if (dropsBells(text))
        writeLocal(withoutBells(text.view()));
    else
        writeLocal(text);
}

void doorWriteLine(const Text& text) {
    std::string_view end = lineEndAfter(text.size());
    if (!doorSession.localMode) {
        sendRemote(text);
        comm::sendBytes(reinterpret_cast<const std::uint8_t*>(end.data()), end.size());
    }
    if (dropsBells(text)) {
        Text local = withoutBells(text.view());
        local.append(doorSession.localAnsi ? lineEndAfter(local.size()) : std::string_view());
        if (doorSession.localAnsi)
            screen::ansiWrite(local);
        else
            pc::writeLine(local.view());
        return;
    }
    if (doorSession.localAnsi) {
        screen::ansiWrite(text);
        screen::ansiWrite(lineEndText(text.size()));
    } else {
        pc::writeLine(text.view());
    }
}

void doorClearScreen() {
    if (!doorSession.localMode) {
        // Cursor home, then erase the screen: a terminal of today clears on
        // this, while it takes the form feed for a line feed.
        if (doorSession.ansiGraphics && pc::callerClearedByAnsi())
            sendRemote("\x1b[H\x1b[2J");
        else
            sendRemoteChar(12); // form feed: the terminal clears its screen
    }
    pc::clrScr();
}

void doorForeground(std::int16_t colour) {
    if (!doorSession.ansiGraphics) return;
    setLocalForeground(colour);
    if (doorSession.localMode) return;
    // Only the colour bits index the table; a blink bit has no SGR here.
    std::int16_t code = ansiForegroundCodes[static_cast<std::size_t>(colour & 15)];
    Text seq = code < 100 ? Text("\x1b[0;") + decimal(code)
                          : Text("\x1b[1;") + decimal(static_cast<std::int16_t>(code - 100));
    seq.append('m');
    sendRemote(seq);
}

void doorBackground(std::int16_t colour) {
    if (!doorSession.ansiGraphics) return;
    if (colour > 7) colour = static_cast<std::int16_t>(colour - 8);
    setLocalBackground(colour);
    if (doorSession.localMode) return;
    Text seq = Text("\x1b[") + decimal(ansiBackgroundCodes[static_cast<std::size_t>(colour & 7)]);
    seq.append('m');
    sendRemote(seq);
}

} // namespace kestrel::session
