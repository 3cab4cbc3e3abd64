#include "screen/ansi.h"

#include "common/bytescan.h"
#include "pc/console.h"
#include "screen/music.h"

#include <bit>
#include <cstring>

namespace kestrel::screen {

AnsiState ansi;

namespace {

constexpr std::uint8_t ctrlN = 14, tab = 9, formFeed = 12, cr = 13, esc = 27;

// The enders as a lookup table over all 256 byte values.
constexpr std::array<bool, 256> enderTable = [] {
    std::array<bool, 256> t{};
    for (char c : sequenceEnders)
        t[static_cast<std::uint8_t>(c)] = true;
    return t;
}();

// FF, TAB and ESC act wherever they stand; everything else outside a
// sequence is plain output.
constexpr std::array<bool, 256> actsAtOnce = [] {
    std::array<bool, 256> t{};
    t[formFeed] = t[tab] = t[esc] = true;
    return t;
}();

// Inside a sequence: the characters that act at once, CR and the enders.
constexpr std::array<bool, 256> needsAttention = [] {
    std::array<bool, 256> t = actsAtOnce;
    t[cr] = true;
    for (char c : sequenceEnders)
        t[static_cast<std::uint8_t>(c)] = true;
    return t;
}();

// Scanning eight bytes at a time. The texts are 255-byte arrays, so a word
// that starts at most 8 bytes before the end of the storage can be read
// whole; bytes past the text's length are cut off by the caller's bound.
// The lowest byte of a little-endian word comes first in the text.
constexpr bool wordScan = std::endian::native == std::endian::little;

std::uint64_t wordAt(const Text& t, std::size_t i) {
    std::uint64_t w;
    std::memcpy(&w, t.data() + i, sizeof w);
    return w;
}

// The first character at or after `from` that ends, abandons or interrupts a
// sequence, or n. Words go by while they hold only bytes 20h..3Fh and
// A0h..BFh (digits, ';', space and the like), none of which needs attention;
// any other byte is looked at on its own.
std::size_t sequenceEnd(const Text& t, std::size_t from, std::size_t n) {
    std::size_t i = from;
    if constexpr (wordScan) {
        constexpr std::uint64_t bits56 = everyByte * 0x60, bit5 = everyByte * 0x20;
        while (i < n && i + 8 <= Text::capacity()) {
            // Per byte (b & 60h) ^ 20h is 0 for the bytes passed over, else
            // 20h, 40h or 60h; adding 60h sets bit 7 exactly for those, with
            // no carry into the next byte.
            std::uint64_t w = wordAt(t, i);
            std::uint64_t hit = (((w & bits56) ^ bit5) + bits56) & highBits;
            if (hit == 0) {
                i += 8;
                continue;
            }
            i += static_cast<std::size_t>(std::countr_zero(hit)) / 8;
            if (i >= n) return n;
            if (needsAttention[t[i]]) return i;
            ++i;
        }
        if (i >= n) return n;
    }
    while (i < n && !needsAttention[t[i]])
        ++i;
    return i;
}

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// A 1-based position of the sequence; positions past its end read as nothing.
std::uint8_t charAt(std::string_view t, std::size_t p) {
    return p >= 1 && p <= t.size() ? static_cast<std::uint8_t>(t[p - 1]) : 0;
}

// A count at position p: one digit, or two when the next character is one too.
// `digits` tells how many were read.
int countAt(std::string_view t, std::size_t p, int& digits) {
    digits = 0;
    std::uint8_t a = charAt(t, p);
    if (!isDigit(a)) return 0;
    digits = 1;
    int n = a - '0';
    std::uint8_t b = charAt(t, p + 1);
    if (isDigit(b)) {
        digits = 2;
        n = 10 * n + (b - '0');
    }
    return n;
}

// A cursor count: 1 when position 2 holds no digit.
int moveCount(std::string_view t) {
    int digits = 0;
    int n = countAt(t, 2, digits);
    return digits == 0 ? 1 : n;
}

void setForeground(std::uint8_t colour, bool blink) {
    pc::textColor(static_cast<std::uint8_t>(colour | (blink ? pc::blinkBit : 0)));
}

void attributes(std::string_view t) {
    // Each number is one digit or two; a third digit starts the next number.
    // After a number the character following its first digit is passed over
    // whatever it is, and so is the one after that (normally the ';').
    const std::size_t size = t.size();
    std::size_t at = 1; // 0-based: the character after the '['
    do {
        if (at < size && isDigit(static_cast<std::uint8_t>(t[at]))) {
            int n = t[at] - '0';
            if (at + 1 < size && isDigit(static_cast<std::uint8_t>(t[at + 1])))
                n = 10 * n + (t[at + 1] - '0');
            ++at;
            applyAttribute(static_cast<std::uint16_t>(n));
        }
        ++at;
    } while (at + 1 < size);

    if (ansi.resetGiven && !ansi.foregroundGiven) ansi.lastForeground = 7;
    if (ansi.resetGiven && !ansi.backgroundGiven) pc::textBackground(0);
    if (!ansi.foregroundGiven) {
        if (ansi.boldOn || !ansi.attributeGiven)
            setForeground(ansiToPcBright[ansi.lastForeground & 7], false);
        else if (ansi.resetGiven)
            setForeground(7, ansi.blinkOn);
    }
    ansi.resetGiven = ansi.attributeGiven = ansi.foregroundGiven = ansi.backgroundGiven = false;
}

void position(std::string_view t) {
    int rowDigits = 0;
    int row = countAt(t, 2, rowDigits);
    if (rowDigits == 0) row = 1;
    std::size_t p = rowDigits == 2 ? 5 : rowDigits == 1 ? 4 : 3;
    int column = 1;
    if (p < t.size() && isDigit(charAt(t, p))) {
        int digits = 0;
        column = countAt(t, p, digits);
    }
    pc::gotoXY(column, row);
}

void musicSequence(std::string_view t) {
    // The text without the '[' and the letter after it, and without Ctrl-N.
    Text tune = t.size() > 2 ? Text(t.substr(2, t.size() - 3)) : Text();
    // ESC [ M F ... and ESC [ M B ...: the letter right after the introducer
    // asks for foreground or background music, which are played alike; it
    // is not the note F or B.
    if (!tune.empty() && (tune[0] == 'F' || tune[0] == 'B')) tune.erase(0, 1);
    playMusic(tune);
}

// A sequence that starts "[M" is music and ends only at Ctrl-N, so that its
// notes and commands (A to D, the B of MB, ...) do not cut it short.
bool collectingMusic() {
    return ansi.sequenceText.size() >= 2 && ansi.sequenceText[0] == '[' &&
           ansi.sequenceText[1] == 'M';
}

void tabulate() {
    // One space, then spaces up to a column that is a multiple of 8. The
    // bound keeps a window narrower than 8 columns from spinning for ever.
    int width = pc::windowRight() - pc::windowLeft() + 1;
    pc::writeChar(' ');
    for (int i = 0; i < width + 8 && pc::whereX() % 8 != 0; ++i)
        pc::writeChar(' ');
}

// Carries out one collected sequence, from its '[' to its final character.
void run(std::string_view t) {
    if (t.empty()) return;
    std::uint8_t last = static_cast<std::uint8_t>(t.back());
    switch (last) {
    case 'K':
    case 'k': pc::clrEol(); break;
    case 's':
        ansi.savedColumn = static_cast<std::uint16_t>(pc::whereX());
        ansi.savedRow = static_cast<std::uint16_t>(pc::whereY());
        break;
    case 'u': pc::gotoXY(ansi.savedColumn, ansi.savedRow); break;
    case 'm':
    case 'J': attributes(t); break;
    case ctrlN: musicSequence(t); break;
    case 'A': {
        int n = moveCount(t);
        if (pc::whereY() - n >= 1) pc::gotoXY(pc::whereX(), pc::whereY() - n);
        break;
    }
    case 'B': {
        // 25 rows, whatever the window: a row below it is ignored by the console.
        int n = moveCount(t);
        if (pc::whereY() + n <= 25) pc::gotoXY(pc::whereX(), pc::whereY() + n);
        break;
    }
    case 'C': {
        int n = moveCount(t);
        int x = pc::whereX();
        if (x + n <= 80) pc::gotoXY(x + n, pc::whereY());
        break;
    }
    case 'D': {
        int n = moveCount(t);
        if (pc::whereX() - n >= 1) pc::gotoXY(pc::whereX() - n, pc::whereY());
        break;
    }
    case 'H':
    case 'f': position(t); break;
    default: pc::writeLine(t); break;
    }
}

} // namespace

void applyAttribute(std::uint16_t n) {
    if (n == 0) {
        ansi.boldOn = false;
        ansi.blinkOn = false;
        ansi.resetGiven = true;
        ansi.attributeGiven = true;
    } else if (n == 1) {
        ansi.boldOn = true;
    } else if (n == 2) {
        pc::clrScr();
        ansi.attributeGiven = true;
    } else if (n == 5) {
        ansi.blinkOn = true;
        ansi.attributeGiven = true;
    } else if (n >= 30 && n <= 37) {
        std::uint16_t k = static_cast<std::uint16_t>(n - 30);
        ansi.lastForeground = k;
        setForeground(ansi.boldOn ? ansiToPcBright[k] : ansiToPcColour[k], ansi.blinkOn);
        ansi.attributeGiven = true;
        ansi.foregroundGiven = true;
    } else if (n >= 40 && n <= 47) {
        pc::textBackground(ansiToPcColour[n - 40]);
        ansi.attributeGiven = true;
        ansi.backgroundGiven = true;
    }
}

void runSequence(const Text& sequence) {
    run(sequence.view());
}

void ansiWrite(const Text& text) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = text[i];
        if (!ansi.inSequence) {
            if (c >= 0x20) {
                // The glyphs up to the next byte below 20h go to the console
                // in one piece; none of them acts here or there.
                i += pc::writeGlyphs(text.view().substr(i)) - 1;
                continue;
            }
            if (!actsAtOnce[c]) {
                // CR, LF, BS, BEL and the other control bytes: what the
                // console does with them; a line end in one step.
                if (c == cr && i + 1 < n && text[i + 1] == '\n') {
                    pc::writeLineEnd();
                    ++i;
                } else {
                    pc::writeChar(c);
                }
                continue;
            }
            if (c == esc && i + 2 < n && text[i + 1] == '[' && text[i + 2] != 'M' &&
                ansi.sequenceText.empty()) {
                // A whole sequence inside this text runs straight from it when
                // nothing between its '[' and its final character needs
                // attention: the same as collecting it byte by byte. Music
                // (its text begins "[M" or it ends in Ctrl-N) and anything
                // unusual take the way below.
                std::size_t end = sequenceEnd(text, i + 2, n);
                if (end < n && text[end] != ctrlN && enderTable[text[end]]) {
                    ansi.afterEscape = false;
                    run(text.view().substr(i + 1, end - i));
                    i = end;
                    continue;
                }
            }
        }
        if (ansi.inSequence && !ansi.afterEscape && !needsAttention[c]) {
            // The middle of a sequence: collected in one piece up to the next
            // character that ends, abandons or interrupts it.
            std::size_t end = i + 1;
            while (end < n && !needsAttention[text[end]])
                ++end;
            ansi.sequenceText.append(text.view().substr(i, end - i)); // past 255: dropped
            i = end - 1;
            continue;
        }
        if (c == formFeed) {
            pc::clrScr();
        } else if (c == tab) {
            tabulate();
        } else if (c == esc) {
            ansi.inSequence = true;
            ansi.afterEscape = true;
        } else if (ansi.inSequence) {
            if (ansi.afterEscape && c != '[') {
                // Not a sequence after all: the ESC shows as its glyph.
                ansi.boldOn = false;
                ansi.blinkOn = false;
                ansi.inSequence = false;
                ansi.afterEscape = false;
                ansi.sequenceText.clear();
                pc::writeChar(esc);
                continue;
            }
            ansi.afterEscape = false;
            ansi.sequenceText.append(static_cast<char>(c)); // past 255 it is dropped
            if (c == cr) {
                ansi.inSequence = false;
                ansi.sequenceText.clear();
            } else if (enderTable[c] && (c == ctrlN || !collectingMusic())) {
                ansi.inSequence = false;
                runSequence(ansi.sequenceText);
                ansi.sequenceText.clear();
            }
        } else {
            pc::writeChar(c);
        }
    }
}

void ansiReset() {
    ansi.inSequence = false;
    ansi.sequenceText.clear();
    ansi.boldOn = false;
    ansi.blinkOn = false;
    resetMusic();
}

} // namespace kestrel::screen
