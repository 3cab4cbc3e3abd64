#include "host/keycodes.h"

namespace kestrel::host::keycodes {

namespace {

// Scan code of each printable ASCII character on a US keyboard (shifted
// characters share the scan code of their key).
std::uint8_t scanOf(std::uint8_t c) {
    static const char* rows[] = {
        "1!", "2@", "3#", "4$", "5%", "6^", "7&", "8*", "9(", "0)", "-_", "=+",
    };
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x02 + (c - '1'));
    if (c == '0') return 0x0B;
    for (int i = 0; i < 12; ++i)
        if (rows[i][0] == c || rows[i][1] == c) return static_cast<std::uint8_t>(0x02 + i);
    std::uint8_t lower = (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c;
    for (const LetterRow& row : letterRows) {
        std::size_t i = row.letters.find(static_cast<char>(lower));
        if (i != std::string_view::npos) return static_cast<std::uint8_t>(row.firstScan + i);
    }
    switch (c) {
    case '[':
    case '{': return 0x1A;
    case ']':
    case '}': return 0x1B;
    case ';':
    case ':': return 0x27;
    case '\'':
    case '"': return 0x28;
    case '`':
    case '~': return 0x29;
    case '\\':
    case '|': return 0x2B;
    case ',':
    case '<': return 0x33;
    case '.':
    case '>': return 0x34;
    case '/':
    case '?': return 0x35;
    case ' ': return 0x39;
    default: return 0;
    }
}

} // namespace

std::uint16_t plainKeyWord(std::uint8_t c) {
    std::uint8_t s = 0;
    switch (c) {
    case 8: s = 0x0E; break;  // Backspace (and Ctrl-H)
    case 9: s = 0x0F; break;  // Tab
    case 13: s = 0x1C; break; // Enter
    case 27: s = 0x01; break; // Escape
    case 127: return 0x0E08;  // the Backspace key of a Linux terminal
    case 0: return 0x0300;    // Ctrl-@ is Ctrl-2 on the PC
    case 30: s = 0x07; break; // Ctrl-^ (Ctrl-6)
    case 31: s = 0x0C; break; // Ctrl-_ (Ctrl-minus)
    default:
        if (c >= 1 && c <= 26)
            s = scanOf(static_cast<std::uint8_t>('a' + c - 1));
        else if (c == 28)
            s = 0x2B;
        else if (c == 29)
            s = 0x1B;
        else if (c < 128)
            s = scanOf(c);
    }
    return static_cast<std::uint16_t>((s << 8) | c);
}

std::uint16_t altKeyWord(std::uint8_t c) {
    std::uint8_t lower = (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c;
    // Only letters keep their plain scan code with ALT; the digit row has codes of its own.
    if (lower >= 'a' && lower <= 'z') return extended(scanOf(lower));
    // ALT with the digit row gives 78h..83h.
    if (c >= '1' && c <= '9') return extended(static_cast<std::uint8_t>(0x78 + (c - '1')));
    if (c == '0') return extended(0x81);
    if (c == '-') return extended(0x82);
    if (c == '=') return extended(0x83);
    return 0;
}

std::uint16_t functionKey(int n) {
    // F10 gives 3Bh + 9 = 44h. F11 and F12 lie outside this run.
    if (n >= 1 && n <= 10) return extended(static_cast<std::uint8_t>(scan::f1 + n - 1));
    if (n == 11) return extended(scan::f11);
    if (n == 12) return extended(scan::f12);
    return 0;
}

} // namespace kestrel::host::keycodes
