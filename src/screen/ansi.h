// The local ANSI interpreter: renders the door's output, colour and cursor
// sequences and music included, in the local console window.
#pragma once

#include "common/pstring.h"

namespace kestrel::screen {

void ansiWrite(const Text& text);
void ansiReset();

} // namespace kestrel::screen
