// The PC speaker's record turned into the sounds a listener hears: each tone
// with its length and the silence after it, up to the next tone or the end.
#pragma once

#include "pc/speaker.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace kestrel::test {

struct Sound {
    std::uint32_t hz;        // 0: a silence before the first tone
    std::uint64_t soundMs;   // how long the tone sounds
    std::uint64_t silenceMs; // the quiet after it
    bool operator==(const Sound&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Sound& s) {
    return os << "{" << s.hz << " Hz, " << s.soundMs << " ms, " << s.silenceMs << " ms}";
}

// The speaker gives the frequency of its divisor, 1193182 / (1193182 / f);
// the expectations are written in the table's hertz and brought to the same
// value.
inline std::uint32_t speakerHz(std::uint32_t hz) {
    if (hz == 0) return 0;
    std::uint32_t divisor = pc::timerClockHz / hz;
    return (pc::timerClockHz + divisor / 2) / divisor;
}

inline std::vector<Sound> asHeard(std::vector<Sound> expected) {
    for (Sound& s : expected)
        s.hz = speakerHz(s.hz);
    return expected;
}

// The sounds between `fromMs` and `toMs` on the PC's clock.
inline std::vector<Sound> soundsBetween(std::uint64_t fromMs, std::uint64_t toMs) {
    std::vector<Sound> out;
    const auto& tones = pc::speakerTones();
    std::uint64_t cursor = fromMs;
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const pc::SpeakerTone& t = tones[i];
        if (t.startMs < fromMs) continue;
        if (out.empty() && t.startMs > cursor) out.push_back({0, 0, t.startMs - cursor});
        std::uint64_t next = i + 1 < tones.size() ? tones[i + 1].startMs : toMs;
        std::uint64_t end = t.startMs + t.lengthMs;
        out.push_back({t.hz, t.lengthMs, next - end});
        cursor = next;
    }
    if (out.empty() && toMs > fromMs) out.push_back({0, 0, toMs - fromMs});
    return out;
}

} // namespace kestrel::test
