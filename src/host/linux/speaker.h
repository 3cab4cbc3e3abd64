// Where the PC speaker's tones go on Linux: nowhere, a WAV file written when
// the program ends, or the Linux console's own tone generator.
#pragma once

#include "host/codec/options.h"
#include "host/host.h"

#include <memory>
#include <string>

namespace kestrel::host::linuxhost {

// 16-bit mono PCM at this rate.
constexpr std::uint32_t wavSampleRate = 44100;

// Discards every tone.
std::unique_ptr<Speaker> makeSilentSpeaker();
// Keeps the tones and, at finish, writes them to `path` as square waves of
// their frequency and length with silence between, from the first tone's
// start to the last tone's end.
std::unique_ptr<Speaker> makeWavSpeaker(const std::string& path);
// True when `fd` is a Linux virtual console whose tone generator answers.
bool consoleToneWorks(int fd);
// Sounds the tones on the virtual console `fd` (KDMKTONE, KIOCSOUND).
std::unique_ptr<Speaker> makeConsoleToneSpeaker(int fd);

// The sink for --speaker: auto is the console tone when `terminal` is a
// virtual console where it works, else silence.
std::unique_ptr<Speaker> makeSpeaker(const codec::Options& options, int terminal);

} // namespace kestrel::host::linuxhost
