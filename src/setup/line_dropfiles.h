// Line-per-value drop files: CHAIN.TXT (BbsType 5), INFO.BBS (8),
// CALLINFO.BBS (9), DOOR.SYS (11), SFDOORS.DAT (12), JUMPER.DAT (13) and
// DOOR32.SYS (14), and the name splits their lines need.
#pragma once

#include "common/pstring.h"

#include <cstdint>
#include <string_view>

namespace kestrel::setup {

// None of the readers returns when its file cannot be opened.
void readChainTxt();
void readCallinfoBbs();
void readDoorSys();
void readInfoBbs();
void readSfdoorsDat();
void readJumperDat();
void readDoor32Sys();

// Characters before the first space form the first name; every later
// character that is not a space is appended to the last name.
void splitName(const Text& name, PString<30>& firstName, PString<30>& lastName);

// The INFO.BBS name split: only the first 25 characters count, and a NUL
// separates like a space.
void splitInfoName(const Text& line, PString<30>& firstName, PString<30>& lastName);

// CHAIN.TXT seconds left ("2700", "2700.00") as whole minutes.
std::int16_t chainMinutes(const Text& secondsLine);
// A line speed into the 16-bit speed field: speeds above 65535 (115200 is
// common) are kept as 65535, the fastest the field holds, rather than wrapped
// to a slow one.
std::uint16_t lineSpeed(const Text& line);

// DOOR.SYS line 1 ("COM1:", "COM0:", "COM1") as a port number.
std::uint8_t doorSysPort(const Text& line);

} // namespace kestrel::setup
