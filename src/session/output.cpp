#include "session/output.h"

#include "comm/port.h"
#include "common/numbers.h"
#include "pc/console.h"
#include "screen/ansi.h"
#include "setup/door_session.h"

namespace kestrel::session {

using setup::doorSession;

const std::array<std::int16_t, 16> ansiForegroundCodes = {30,  34,  32,  36,  31,  35,  33,  37,
                                                          130, 134, 132, 136, 131, 135, 133, 137};
const std::array<std::int16_t, 8> ansiBackgroundCodes = {40, 44, 42, 46, 41, 45, 43, 47};

namespace {

constexpr char bell = 7;

// The local copy of a text: without bells when QUIET is set.
Text localCopy(const Text& text) {
    if (!doorSession.quietMode) return text;
    Text out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != bell) out.append(static_cast<char>(text[i]));
    return out;
}

} // namespace

void sendRemote(const Text& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        comm::sendByte(text[i]);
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
    Text local = localCopy(text);
    if (doorSession.localAnsi)
        screen::ansiWrite(local);
    else
        pc::write(local);
}

void doorWriteLine(const Text& text) {
    if (!doorSession.localMode) {
        Text remote = text;
        remote.append("\r\n");
        sendRemote(remote);
    }
    Text local = localCopy(text);
    if (doorSession.localAnsi) {
        local.append("\r\n");
        screen::ansiWrite(local);
    } else {
        pc::writeLine(local);
    }
}

void doorClearScreen() {
    if (!doorSession.localMode) sendRemoteChar(12); // form feed: the terminal clears its screen
    pc::clrScr();
}

void doorForeground(std::int16_t colour) {
    if (!doorSession.ansiGraphics) return;
    setLocalForeground(colour);
    if (doorSession.localMode) return;
    // Only the colour bits index the table; a blink bit has no SGR here.
    std::int16_t code = ansiForegroundCodes[static_cast<std::size_t>(colour & 15)];
    Text seq = code < 100 ? Text("\x1b[0;") + numberText(code)
                          : Text("\x1b[1;") + numberText(static_cast<std::int16_t>(code - 100));
    seq.append('m');
    sendRemote(seq);
}

void doorBackground(std::int16_t colour) {
    if (!doorSession.ansiGraphics) return;
    if (colour > 7) colour = static_cast<std::int16_t>(colour - 8);
    setLocalBackground(colour);
    if (doorSession.localMode) return;
    Text seq =
        Text("\x1b[") + numberText(ansiBackgroundCodes[static_cast<std::size_t>(colour & 7)]);
    seq.append('m');
    sendRemote(seq);
}

Text numberText(std::int16_t value) {
    return decimal(value);
}

} // namespace kestrel::session
