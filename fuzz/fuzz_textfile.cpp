// The text-file line rule and the number rule on any bytes.
#include "common/numbers.h"
#include "pc/textfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    return 0;
}
