// Line-per-value drop files: INFO.BBS (BbsType 8), SFDOORS.DAT (12) and
// JUMPER.DAT (13).
#pragma once

#include "common/pstring.h"

namespace kestrel::setup {

// None of the readers returns when its file cannot be opened.
void readInfoBbs();
void readSfdoorsDat();
void readJumperDat();

// The INFO.BBS name split: only the first 25 characters count, and a NUL
// separates like a space.
void splitInfoName(const Text& line, PString<30>& firstName, PString<30>& lastName);

} // namespace kestrel::setup
