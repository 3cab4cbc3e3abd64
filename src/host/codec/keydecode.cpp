#include "host/codec/keydecode.h"

#include "host/codec/glyphs.h"
#include "host/keycodes.h"

#include <cstddef>

namespace kestrel::host::codec::keydecode {

namespace {

constexpr std::uint8_t esc = 0x1B;
constexpr std::uint16_t escapeKey = 0x011B;

// The extended keys a terminal sends as sequences, with the scan code the PC
// gives for each alone, with Shift, with Ctrl and with ALT (enhanced keyboard).
enum Key { up, down, right, left, home, end, pageUp, pageDown, insert, del, f1 };
struct Scans {
    std::uint8_t plain, shift, ctrl, alt;
};
constexpr Scans keyScans[] = {
    {0x48, 0x48, 0x8D, 0x98}, // up
    {0x50, 0x50, 0x91, 0xA0}, // down
    {0x4D, 0x4D, 0x74, 0x9D}, // right
    {0x4B, 0x4B, 0x73, 0x9B}, // left
    {0x47, 0x47, 0x77, 0x97}, // home
    {0x4F, 0x4F, 0x75, 0x9F}, // end
    {0x49, 0x49, 0x84, 0x99}, // page up
    {0x51, 0x51, 0x76, 0xA1}, // page down
    {0x52, 0x52, 0x92, 0xA2}, // insert
    {0x53, 0x53, 0x93, 0xA3}, // delete
};

Scans functionScans(int n) { // n = 1..12
    if (n <= 10) {
        auto i = static_cast<std::uint8_t>(n - 1);
        return {static_cast<std::uint8_t>(0x3B + i), static_cast<std::uint8_t>(0x54 + i),
                static_cast<std::uint8_t>(0x5E + i), static_cast<std::uint8_t>(0x68 + i)};
    }
    if (n == 11) return {0x85, 0x87, 0x89, 0x8B};
    return {0x86, 0x88, 0x8A, 0x8C};
}

// `key` is a Key below f1, or f1 + n - 1 for Fn. `modifier` is the xterm
// parameter: 1 plus Shift 1, ALT 2, Ctrl 4. ALT wins over Ctrl over Shift,
// as one key word can carry only one of them.
std::uint16_t keyWord(int key, int modifier) {
    Scans s = key >= f1 ? functionScans(key - f1 + 1) : keyScans[key];
    int bits = modifier >= 2 && modifier <= 16 ? modifier - 1 : 0;
    std::uint8_t scan = (bits & 2) ? s.alt : (bits & 4) ? s.ctrl : (bits & 1) ? s.shift : s.plain;
    return keycodes::extended(scan);
}

// What the start of the held bytes amounts to.
struct Result {
    bool needMore = false;
    std::size_t consumed = 0;
    std::uint16_t keys[2] = {};
    int keyCount = 0;
    void add(std::uint16_t k) {
        if (k != 0 && keyCount < 2) keys[keyCount++] = k;
    }
};

Result needMore() {
    Result r;
    r.needMore = true;
    return r;
}

Result consumed(std::size_t n) {
    Result r;
    r.consumed = n;
    return r;
}

// A byte with bit 7 set that is no UTF-8 character: ALT with the 7-bit key.
// Without an ALT key word there is no key.
Result meta(std::uint8_t b) {
    Result r = consumed(1);
    r.add(keycodes::altKeyWord(static_cast<std::uint8_t>(b & 0x7F)));
    return r;
}

Result utf8(const std::uint8_t* b, std::size_t n, bool atEnd) {
    std::size_t length = 0;
    char32_t c = 0;
    std::uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b[0] >= 0xC2 && b[0] <= 0xDF) {
        length = 2;
        c = b[0] & 0x1F;
    } else if (b[0] >= 0xE0 && b[0] <= 0xEF) {
        length = 3;
        c = b[0] & 0x0F;
        if (b[0] == 0xE0) lo = 0xA0; // no overlong forms
        if (b[0] == 0xED) hi = 0x9F; // no surrogates
    } else if (b[0] >= 0xF0 && b[0] <= 0xF4) {
        length = 4;
        c = b[0] & 0x07;
        if (b[0] == 0xF0) lo = 0x90;
        if (b[0] == 0xF4) hi = 0x8F; // nothing above U+10FFFF
    } else {
        return meta(b[0]);
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= n) return atEnd ? meta(b[0]) : needMore();
        bool ok = i == 1 ? (b[i] >= lo && b[i] <= hi) : (b[i] >= 0x80 && b[i] <= 0xBF);
        if (!ok) return meta(b[0]);
        c = (c << 6) | (b[i] & 0x3F);
    }
    Result r = consumed(length);
    // A character that code page 437 has is that byte, as typed with ALT and
    // the numeric pad: scan code 0.
    if (auto byte = glyphs::cp437Of(c)) r.add(*byte);
    return r;
}

bool isFinal(std::uint8_t c) {
    return c >= 0x40 && c <= 0x7E;
}
bool isParameter(std::uint8_t c) {
    return c >= 0x20 && c <= 0x3F;
}

// Numbers of a parameter string "n;m": missing ones are 1. False when the
// string holds anything but digits and ';' (private modes, mouse reports).
bool numbers(const std::uint8_t* p, std::size_t n, int& first, int& second) {
    int values[2] = {1, 1};
    int index = 0, value = 0;
    bool digits = false;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i == n || p[i] == ';') {
            if (index < 2 && digits) values[index] = value;
            ++index;
            value = 0;
            digits = false;
        } else if (p[i] >= '0' && p[i] <= '9') {
            if (value < 1000) value = value * 10 + (p[i] - '0');
            digits = true;
        } else {
            return false;
        }
    }
    first = values[0];
    second = values[1];
    return true;
}

// The cursor keys, Home, End and F1-F4, which CSI and SS3 sequences both
// name by their final letter; 0 for any other letter.
std::uint16_t letterKey(std::uint8_t final, int modifier) {
    switch (final) {
    case 'A': return keyWord(up, modifier);
    case 'B': return keyWord(down, modifier);
    case 'C': return keyWord(right, modifier);
    case 'D': return keyWord(left, modifier);
    case 'H': return keyWord(home, modifier);
    case 'F': return keyWord(end, modifier);
    case 'P': return keyWord(f1, modifier);
    case 'Q': return keyWord(f1 + 1, modifier);
    case 'R': return keyWord(f1 + 2, modifier);
    case 'S': return keyWord(f1 + 3, modifier);
    default: return 0;
    }
}

// The key of a complete "ESC [ params final" sequence, 0 for none.
std::uint16_t csiKey(const std::uint8_t* p, std::size_t n, std::uint8_t final) {
    int first = 1, modifier = 1;
    if (!numbers(p, n, first, modifier)) return 0;
    if (std::uint16_t key = letterKey(final, modifier)) return key;
    switch (final) {
    case 'Z': return 0x0F00; // Shift-Tab
    case '~':
    case '$': // rxvt: Shift
    case '^': // rxvt: Ctrl
        break;
    default: return 0;
    }
    if (final == '$') modifier = 2;
    if (final == '^') modifier = 5;
    switch (first) {
    case 1:
    case 7: return keyWord(home, modifier);
    case 2: return keyWord(insert, modifier);
    case 3: return keyWord(del, modifier);
    case 4:
    case 8: return keyWord(end, modifier);
    case 5: return keyWord(pageUp, modifier);
    case 6: return keyWord(pageDown, modifier);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return keyWord(f1 + first - 11, modifier);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return keyWord(f1 + 5 + first - 17, modifier);
    case 23: return keyWord(f1 + 10, modifier);
    case 24: return keyWord(f1 + 11, modifier);
    default: return 0;
    }
}

// The key of a complete "ESC O params final" sequence, 0 for none. A lone
// parameter is the modifier ("ESC O 2 P" is Shift-F1).
std::uint16_t ss3Key(const std::uint8_t* p, std::size_t n, std::uint8_t final) {
    int first = 1, second = 1;
    if (!numbers(p, n, first, second)) return 0;
    int modifier = 1;
    bool hasSemicolon = false;
    for (std::size_t i = 0; i < n; ++i)
        hasSemicolon = hasSemicolon || p[i] == ';';
    if (n > 0) modifier = hasSemicolon ? second : first;
    if (std::uint16_t key = letterKey(final, modifier)) return key;
    switch (final) {
    case 'M': return keycodes::plainKeyWord(13); // keypad Enter
    default: return 0;
    }
}

// "ESC [" or "ESC O" and what follows, from b[2] on.
Result sequence(const std::uint8_t* b, std::size_t n, bool atEnd, bool csi) {
    if (n == 2) {
        if (!atEnd) return needMore();
        // ALT with '[' or 'O' typed on its own.
        Result r = consumed(2);
        std::uint16_t alt = keycodes::altKeyWord(b[1]);
        if (alt != 0) {
            r.add(alt);
        } else {
            r.add(escapeKey);
            r.add(keycodes::plainKeyWord(b[1]));
        }
        return r;
    }
    if (csi && b[2] == '[') { // Linux console F1-F5: ESC [ [ A..E
        if (n == 3) return atEnd ? consumed(3) : needMore();
        if (!isFinal(b[3])) return consumed(3);
        Result r = consumed(4);
        if (b[3] >= 'A' && b[3] <= 'E') r.add(keyWord(f1 + (b[3] - 'A'), 1));
        return r;
    }
    for (std::size_t i = 2; i < n; ++i) {
        std::uint8_t c = b[i];
        // rxvt ends its Shift forms with '$', which is an intermediate byte
        // elsewhere: it is the end when only digits came before.
        bool rxvtShift = csi && c == '$' && i > 2 && b[i - 1] >= '0' && b[i - 1] <= '9';
        if (isFinal(c) || rxvtShift) {
            Result r = consumed(i + 1);
            r.add(csi ? csiKey(b + 2, i - 2, c) : ss3Key(b + 2, i - 2, c));
            return r;
        }
        if (!isParameter(c)) return consumed(i); // broken off: the byte starts anew
    }
    return atEnd ? consumed(n) : needMore();
}

Result parse(const std::uint8_t* b, std::size_t n, bool atEnd) {
    if (b[0] >= 0x80) return utf8(b, n, atEnd);
    if (b[0] != esc) {
        Result r = consumed(1);
        r.add(keycodes::plainKeyWord(b[0]));
        return r;
    }
    if (n == 1) {
        if (!atEnd) return needMore();
        Result r = consumed(1);
        r.add(escapeKey);
        return r;
    }
    std::uint8_t next = b[1];
    if (next == '[') return sequence(b, n, atEnd, true);
    if (next == 'O') return sequence(b, n, atEnd, false);
    if (next == esc || next >= 0x80) { // Escape, and the next byte starts anew
        Result r = consumed(1);
        r.add(escapeKey);
        return r;
    }
    Result r = consumed(2);
    std::uint16_t alt = keycodes::altKeyWord(next);
    if (alt != 0) {
        r.add(alt);
    } else { // no ALT form: Escape typed just before the key
        r.add(escapeKey);
        r.add(keycodes::plainKeyWord(next));
    }
    return r;
}

void decideHeld(KeyDecoder& d, bool atEnd, std::vector<std::uint16_t>& keys) {
    while (d.count > 0) {
        Result r = parse(d.held.data(), d.count, atEnd);
        if (r.needMore) {
            if (d.count < d.held.size()) return;
            // Longer than any key sequence: drop it up to its final byte.
            d.count = 0;
            d.skipping = true;
            return;
        }
        for (int i = 0; i < r.keyCount; ++i)
            keys.push_back(r.keys[i]);
        std::size_t rest = d.count - r.consumed;
        for (std::size_t i = 0; i < rest; ++i)
            d.held[i] = d.held[r.consumed + i];
        d.count = static_cast<std::uint8_t>(rest);
    }
}

} // namespace

void feed(KeyDecoder& d, std::uint8_t byte, std::vector<std::uint16_t>& keys) {
    if (d.skipping) {
        if (isParameter(byte)) return;
        d.skipping = false;
        if (isFinal(byte)) return;
    }
    d.held[d.count++] = byte;
    decideHeld(d, false, keys);
}

void flush(KeyDecoder& d, std::vector<std::uint16_t>& keys) {
    d.skipping = false;
    decideHeld(d, true, keys);
}

bool pending(const KeyDecoder& d) {
    return d.count > 0 || d.skipping;
}

} // namespace kestrel::host::codec::keydecode
