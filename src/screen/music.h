// ANSI music on the PC speaker.
#pragma once

#include "common/pstring.h"

namespace kestrel::screen {

void resetMusic();
void playMusic(const Text& music);

} // namespace kestrel::screen
