/*
 * Echoes keys from the caller and the sysop to both screens until ESC, then puts the default
 * colour back. Keys come one at a time from doorGetKey, and keyFromRemote picks the colour of the
 * side that typed. The loop keeps the letters typed since the last space, so a word that crosses
 * the limit can be wiped and written again on the next line.
 */
#include "session/chat.h"

#include "pc/console.h"
#include "session/input.h"
#include "session/output.h"
#include "setup/door_session.h"

namespace kestrel::session {

using setup::doorSession;

namespace {

constexpr int wrapLimit = 75; // local cursor column past which a line breaks
constexpr std::uint8_t escape = 27;
constexpr std::int16_t callerColour = 14;
constexpr std::int16_t sysopColour = 9;

} // namespace

void sysopChat() {
    doorWriteLine("");
    doorForeground(12);
    doorWriteLine("Chat mode enabled. ESC exits.");
    doorForeground(sysopColour);

    bool lastFromRemote = false;
    // Cursor column just after the line's last space, 0 while it has none: a space at column 70
    // gives 71.
    int wrapColumn = 0;
    Text word;
    std::uint8_t k = 0;
    do {
        doorGetKey(k);
        if (doorSession.keyFromRemote != lastFromRemote) {
            doorForeground(doorSession.keyFromRemote ? callerColour : sysopColour);
            lastFromRemote = doorSession.keyFromRemote;
        }
        Text one;
        one.append(static_cast<char>(k));
        doorWrite(one);
        if (k == 8) {
            // The echo has already moved the cursor left; this blanks the cell and steps back
            // again.
            doorWrite(" \b");
            if (!word.empty()) word.truncate(word.size() - 1);
        }
        if (k == 13) {
            doorWrite("\n");
            wrapColumn = 0;
            word.clear();
        }
        if (k != ' ' && k != 8 && k != 13) word.append(static_cast<char>(k));
        if (k == ' ') {
            wrapColumn = pc::whereX();
            word.clear();
        }
        if (pc::whereX() > wrapLimit) {
            if (wrapColumn == 0) {
                doorWriteLine("");
            } else {
                // Wipe the unfinished word on both screens and start the next
                // line with it. A backspace that no longer moves ends the wipe.
                while (pc::whereX() > wrapColumn) {
                    int before = pc::whereX();
                    doorWrite("\b \b");
                    if (pc::whereX() >= before) break;
                }
                doorWriteLine("");
                doorWrite(word);
                wrapColumn = 0;
            }
        }
    } while (k != escape);
    doorForeground(doorSession.defaultForeground);
}

} // namespace kestrel::session
