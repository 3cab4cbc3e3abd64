// The music player on any string: no crash, every tone from the note table,
// the speaker off at the end, the settings in range, and a bounded time.
#include "support/fuzz_host.h"

#include "pc/speaker.h"
#include "screen/music.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    auto& host = fuzz::freshMachine();
    screen::music = {};
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Up to three strings in a row, so settings carry from one to the next.
    for (int call = 0; call < 3 && !bytes.empty(); ++call) {
        std::size_t cut = std::min<std::size_t>(bytes.size(), 255);
        if (auto nl = bytes.find('\n'); nl != std::string_view::npos && nl < cut) cut = nl;
        Text tune(bytes.substr(0, cut));
        bytes.remove_prefix(std::min(bytes.size(), cut + 1));
        std::uint64_t from = host.virtualClock.now;
        screen::playMusic(tune);
        // At most two waits of 65535 ms for each character.
        if (host.virtualClock.now - from > 255ull * 2 * 65535) std::abort();
        if (pc::speakerSounding()) std::abort();
        if (screen::music.musicOctave < 0 || screen::music.musicOctave > 6) std::abort();
        if (!(screen::music.noteLength > 0) || screen::music.noteLength > 1) std::abort();
    }
    for (const pc::SpeakerTone& t : pc::speakerTones()) {
        // Only table entries 1 to 84 sound: 65 Hz to 7904 Hz, as the timer
        // divides them.
        bool inTable =
            std::any_of(screen::noteFrequencies.begin() + 1, screen::noteFrequencies.end(),
                        [&](std::uint16_t f) { return t.divisor == pc::timerClockHz / f; });
        if (!inTable || !t.ended) std::abort();
    }
    return 0;
}
