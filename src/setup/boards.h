// The board table: every board type the door knows, one row each. The
// configuration finds a code by its BBSTYPE word, the drop-file stage runs the
// row's reader, the system information screen shows the row's names. A new
// board is one row here and one reader.
#pragma once

#include "common/pstring.h"
#include "setup/door_session.h"

#include <array>
#include <span>
#include <string_view>

namespace kestrel::setup {

struct Board {
    BbsType code;
    // The BBSTYPE words of KESTREL.CTL for this code; an empty word is none
    // (codes 0 and 6 are reached only through the switches or not at all).
    std::array<std::string_view, 2> words;
    PString<15> name;     // the software line of the system information screen
    PString<15> dropFile; // the drop-file line there; "x" stands where the node digit goes
    // Fills the session from the board's drop file or logon; nullptr: nothing
    // to read. A reader does not return when its file cannot be opened.
    void (*read)();
};

std::span<const Board> boards();

// The kit logs the session on itself: the maintenance, local and sysop
// logons. The sysop is at the terminal, no drop file names a caller, and the
// session's line and screen are settled before the logon reads a key.
constexpr bool kitLogsOn(BbsType code) {
    return code == board::maintenance || code == board::local || code == board::sysop;
}
// The row of a code; nullptr for a code no board has.
const Board* findBoard(BbsType code);
// The row whose BBSTYPE word this is (exact, upper case); nullptr for none.
const Board* findBoardWord(std::string_view word);

} // namespace kestrel::setup
