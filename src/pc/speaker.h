// The PC speaker: channel 2 of the 8253/8254 timer (data port 42h, mode
// port 43h) drives the speaker when port 61h has bit 0 (timer 2 gate) and bit 1
// (speaker data) both set. The timer runs at 1193182 Hz; the tone is that
// clock divided by the count loaded into channel 2.
#pragma once

#include <cstdint>
#include <deque>

namespace kestrel::pc {

constexpr std::uint32_t timerClockHz = 1193182;
constexpr std::uint16_t timerChannel2Port = 0x42;
constexpr std::uint16_t timerModePort = 0x43;
constexpr std::uint16_t systemControlPort = 0x61; // bit 0: timer 2 gate, bit 1: speaker data
constexpr std::uint8_t speakerGateBits = 0x03;

// One tone as the speaker sounded it, on the PC's clock (host monotonic ms).
struct SpeakerTone {
    std::uint32_t hz = 0;      // timerClockHz / divisor, rounded to the nearest hertz
    std::uint32_t divisor = 0; // the count of timer channel 2 (1..65536)
    std::uint64_t startMs = 0;
    std::uint64_t lengthMs = 0; // filled in when the tone ends
    bool ended = false;
};

// The tones sounded since the last reset, oldest first. Only the most recent
// `speakerLogLimit` are kept, so a long run does not grow without bound.
constexpr std::size_t speakerLogLimit = 65536;
const std::deque<SpeakerTone>& speakerTones();
void clearSpeakerTones();
bool speakerSounding();

// Puts the timer and port 61h in their power-on state (speaker off) and
// attaches the ports.
void resetSpeaker();

} // namespace kestrel::pc
