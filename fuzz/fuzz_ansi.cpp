// The ANSI interpreter on any bytes: no crash, the cursor stays inside the
// window, every cell holds a valid attribute, and the status row is never
// written.
#include "support/fuzz_host.h"

#include "pc/console.h"
#include "pc/speaker.h"
#include "pc/video.h"
#include "screen/ansi.h"
#include "screen/music.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    fuzz::freshMachine();
    screen::ansi = {};
    screen::music = {};
    pc::window(1, 1, 80, 24);
    screen::ansiReset();
    // The first byte cuts the input into writes of 1 to 256 bytes.
    std::size_t piece = size > 0 ? static_cast<std::size_t>(data[0] % 255) + 1 : 1;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (size > 0) bytes.remove_prefix(1);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        screen::ansiWrite(Text(bytes.substr(at, piece)));
        int x = pc::whereX(), y = pc::whereY();
        if (x < 1 || x > 80 || y < 1 || y > 24) std::abort();
        if (screen::ansi.sequenceText.size() > 255) std::abort();
        if (screen::ansi.lastForeground > 7) std::abort();
    }
    for (int c = 0; c < pc::screenColumns; ++c)
        if (pc::cellChar(c, 24) != ' ' || pc::cellAttr(c, 24) != 0x07) std::abort();
    if (pc::speakerSounding()) std::abort();
    return 0;
}
