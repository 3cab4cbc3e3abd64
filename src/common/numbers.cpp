/*
 * Turns text into numbers and numbers into text, keeping no state between calls. The two readers
 * differ on bad input: one reports failure and leaves the result alone, the other gives 0, which
 * its caller cannot tell from a real zero.
 */
#include "common/numbers.h"

#include <algorithm>

namespace kestrel {

bool exactDecimal(std::string_view s, long long& out) {
    // Eighteen digits stay below 2^63, so the accumulation cannot overflow; a minus sign uses up
    // one of the 18.
    if (s.empty() || s.size() > 18) return false;
    std::size_t i = 0;
    bool negative = s[0] == '-';
    if (negative) i = 1;
    // A lone minus sign is no number.
    if (i == s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = negative ? -v : v;
    return true;
}

std::int32_t parseNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    }
    if (i >= text.size()) return 0;
    // Unsigned arithmetic wraps modulo 2^32 without undefined behaviour.
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return 0;
        // Wraps past 32 bits: 4294967295 comes back as -1, and so does $FFFFFFFF.
        value = value * (hex ? 16u : 10u) + digit;
    }
    if (negative) value = 0u - value;
    return static_cast<std::int32_t>(value);
}

std::uint8_t upperCaseChar(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

Text decimal(std::int64_t value, std::size_t minDigits) {
    // 20 digits hold any 64-bit magnitude; one more for the sign.
    constexpr std::size_t room = 21;
    char buf[room];
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in the
    // signed type.
    std::uint64_t magnitude =
        value < 0 ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::size_t p = room;
    // Digits fill the buffer from its end; the body runs once even for 0, which gives "0".
    do {
        buf[--p] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    std::size_t digits = std::min<std::size_t>(minDigits, room - 1);
    while (room - p < digits)
        buf[--p] = '0';
    // The sign comes after the padding and is not counted in it: -5 with minDigits 2 gives "-05".
    if (value < 0) buf[--p] = '-';
    return Text(std::string_view(buf + p, room - p));
}

} // namespace kestrel
