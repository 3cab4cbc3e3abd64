// The text-file line rule and the number rule on any bytes, against the rule
// taken one byte at a time; and the same bytes read in pieces, which must
// join to the same lines without the cut.
#include "common/numbers.h"
#include "pc/textfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The line rule one byte at a time: a line ends at CR (with an LF right after
// it) or at LF; Ctrl-Z ends the file; 255 bytes of a line are kept.
std::vector<std::string> linesOneByOne(std::string_view b) {
    constexpr char cr = 13, lf = 10, ctrlZ = 26;
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < b.size() && b[i] != ctrlZ) {
        std::string line;
        for (; i < b.size() && b[i] != cr && b[i] != lf && b[i] != ctrlZ; ++i)
            if (line.size() < 255) line += b[i];
        if (i < b.size() && b[i] == cr) {
            ++i;
            if (i < b.size() && b[i] == lf) ++i;
        } else if (i < b.size() && b[i] == lf) {
            ++i;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrel;
    TextScanner scan{std::string_view(reinterpret_cast<const char*>(data), size)};
    const std::vector<std::string> expected = linesOneByOne(scan.bytes);
    std::size_t lines = 0;
    while (!scan.eof()) {
        Text line = scan.readLine();
        if (line.size() > 255) std::abort();
        (void)parseNumber(line.view());
        if (lines >= expected.size() || line.view() != expected[lines]) std::abort();
        if (++lines > size + 1) std::abort(); // every line consumes at least one byte
    }
    if (lines != expected.size()) std::abort();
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
