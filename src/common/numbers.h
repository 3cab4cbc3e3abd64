// The number rule for texts read from files and switches, and the small
// text helpers every module shares.
#pragma once

#include "common/pstring.h"

#include <cstdint>
#include <string_view>

namespace kestrel {

// Leading spaces are skipped, then an optional '+' or '-', then decimal digits
// or '$' and hexadecimal digits (either case). Anything else, trailing spaces
// and an empty text included, gives 0. The value is worked out in 32 bits
// (wrapping) and the caller stores it in the field's width.
std::int32_t parseNumber(std::string_view text);

// The number rule stored in a field of type T: a value wider than the field
// keeps its low bits, on purpose.
template <typename T, std::size_t N> T numberIn(const PString<N>& text) {
    return static_cast<T>(parseNumber(text.view()));
}

// A whole text of decimal digits with an optional leading '-', as the
// monitor's messages and socket names write numbers: at most 18 characters,
// so the value always fits. False, and `out` untouched, for anything else.
bool exactDecimal(std::string_view text, long long& out);

// Letters a to z become A to Z; every other byte, accented CP437 letters
// included, stays as it is.
std::uint8_t upperCaseChar(std::uint8_t c);
template <std::size_t N> PString<N> upperCase(const PString<N>& text) {
    PString<N> out = text;
    for (std::size_t i = 0; i < out.size(); ++i)
        out.set(i, upperCaseChar(out[i]));
    return out;
}
inline Text upperCase(std::string_view text) {
    return upperCase(Text(text));
}

// The one decimal writer of the door: the value in as few digits as it needs,
// a minus sign in front when negative. With minDigits, zeros fill in front of
// the digits up to that many (the log's clock: decimal(7, 2) is "07"); a
// longer number is never cut. minDigits above 20 counts as 20.
Text decimal(std::int64_t value, std::size_t minDigits = 1);

} // namespace kestrel
