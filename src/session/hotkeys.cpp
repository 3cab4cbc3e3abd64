/*
 * Keeps two parallel tables of 26 slots, indexed by letter minus 'A': the handlers in `input`,
 * which `runHotKey` calls during a key wait, and the names in `hotKeys`, from which both forms of
 * the help are built. The arrow keys have no slot, since `pollForKey` handles them itself, so
 * their help lines are fixed text.
 */
#include "session/hotkeys.h"

#include "pc/console.h"
#include "screen/video_helpers.h"
#include "session/chat.h"
#include "session/input.h"
#include "session/output.h"
#include "session/shell.h"
#include "setup/door_session.h"
#include "setup/logon.h"

namespace kestrel::session {

using setup::doorSession;

HotKeyState hotKeys;

namespace {

// `letter` must be an upper-case A to Z, as the index is not checked: 'D' gives slot 3. The name
// is held as a view, so its characters must outlive the table.
void install(char letter, HotKeyHandler handler, std::string_view name) {
    auto slot = static_cast<std::size_t>(letter - 'A');
    input.hotKeyHandlers[slot] = handler;
    hotKeys.hotKeyNames[slot] = name;
}

// A piece of the help screen: text in a colour, local console only.
void put(std::int16_t colour, std::string_view text) {
    setLocalForeground(colour);
    pc::write(text);
}

constexpr int promptRow = 20;

// Top or bottom of the single-line box (CP437 corners and 35 horizontals).
Text boxEdge(char left, char right) {
    // 35 horizontals and two corners make 37 characters, the width of the title line between the
    // edges.
    Text t;
    t.append(left);
    for (int i = 0; i < 35; ++i)
        t.append('\xC4');
    t.append(right);
    return t;
}

} // namespace

// Both tables are emptied first, so a repeated call leaves no stale entry. `startDoorKit` calls
// this before it may show the help, which would otherwise list only the arrows.
void installHotKeys() {
    input.hotKeyHandlers = {};
    hotKeys.hotKeyNames = {};
    install('I', setup::systemInfoScreen, "System Info");
    install('C', sysopChat, "Forced Chat");
    install('D', dropToDos, "Drop To Dos");
    install('H', hotKeyHelp, "Help");
}

void hotKeyHelp() {
    doorWriteLine("");
    doorWriteLine("Sysop using system, please stand-by....");
    // Must come before `clrScr`, or the copy put back at the end would be a blank screen.
    screen::saveScreen();
    pc::clrScr();
    std::int16_t foreground = doorSession.localForeground;
    std::int16_t background = doorSession.localBackground;

    setLocalForeground(14);
    pc::writeLine(boxEdge('\xDA', '\xBF'));
    pc::writeLine("\xB3 Vandor Software Hot-Key Help Info \xB3");
    pc::writeLine(boxEdge('\xC0', '\xD9'));
    pc::writeLine();
    put(11, "UP-ARR: ");
    put(7, "Time limit + 2");
    pc::writeLine();
    put(11, "DN-ARR: ");
    put(7, "Time limit - 2");
    pc::writeLine();
    // Lists by letter, not by order of installation: slot 2 gives "ALT-C:  Forced Chat".
    for (std::size_t i = 0; i < hotKeys.hotKeyNames.size(); ++i) {
        if (hotKeys.hotKeyNames[i].empty()) continue;
        Text label = "ALT-";
        label.append(static_cast<char>('A' + i));
        label.append(":  ");
        put(11, label.view());
        put(7, hotKeys.hotKeyNames[i]);
        pc::writeLine();
    }
    // The box, blank line and arrows take rows 1 to 6, so up to 13 names fit above row 20.
    pc::gotoXY(1, promptRow);
    put(10, "- Any key to continue -");

    // One key of the local keyboard; an extended key is taken whole, so its
    // scan code does not come back as a key of its own.
    if (pc::readKey() == 0 && pc::keyPressed()) pc::readKey();

    setLocalForeground(foreground);
    setLocalBackground(background);
    screen::restoreScreen();
}

// Repeats the title and arrow lines of `hotKeyHelp`, so a change to either belongs in both.
std::string hotKeyHelpText() {
    std::string out;
    auto line = [&](std::string_view text) {
        out += text;
        out += '\n';
    };
    line(boxEdge('\xDA', '\xBF').view());
    line("\xB3 Vandor Software Hot-Key Help Info \xB3");
    line(boxEdge('\xC0', '\xD9').view());
    line("");
    line("UP-ARR: Time limit + 2");
    line("DN-ARR: Time limit - 2");
    for (std::size_t i = 0; i < hotKeys.hotKeyNames.size(); ++i) {
        if (hotKeys.hotKeyNames[i].empty()) continue;
        std::string label = "ALT-";
        label += static_cast<char>('A' + i);
        line(label + ":  " + std::string(hotKeys.hotKeyNames[i]));
    }
    return out;
}

} // namespace kestrel::session
