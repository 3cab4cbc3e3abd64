// The text-file line rule and the number rule on any bytes; and the same
// bytes read in pieces, which must join to the same lines without the cut.
#include "common/numbers.h"
#include "pc/textfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    TextScanner scan{std::string_view(reinterpret_cast<const char*>(data), size)};
    std::size_t lines = 0;
    while (!scan.eof()) {
        Text line = scan.readLine();
        if (line.size() > 255) std::abort();
        (void)parseNumber(line.view());
        if (++lines > size + 1) std::abort(); // every line consumes at least one byte
    }
    if (!scan.readLine().empty()) std::abort(); // past the end: empty lines

    TextScanner whole{scan.bytes};
    TextScanner pieces{scan.bytes};
    while (!whole.eof()) {
        Text line = whole.readLine();
        std::string joined;
        bool ended = false;
        while (!ended) {
            Text piece = pieces.readPiece(ended);
            if (!ended && piece.size() != 255) std::abort();
            joined += piece.view();
        }
        // The line rule keeps the first 255 bytes of the same line.
        if (joined.substr(0, 255) != line.view()) std::abort();
    }
    if (!pieces.eof()) std::abort();
    return 0;
}
