#include "screen/ansi.h"

#include "pc/console.h"
#include "screen/music.h"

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

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// A 1-based position of the text; positions past its end read as nothing.
std::uint8_t charAt(const Text& t, std::size_t p) {
    return p >= 1 && p <= t.size() ? t[p - 1] : 0;
}

// A count at position p: one digit, or two when the next character is one too.
// `digits` tells how many were read.
int countAt(const Text& t, std::size_t p, int& digits) {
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
int moveCount(const Text& t) {
    int digits = 0;
    int n = countAt(t, 2, digits);
    return digits == 0 ? 1 : n;
}

void setForeground(std::uint8_t colour, bool blink) {
    pc::textColor(static_cast<std::uint8_t>(colour | (blink ? pc::blinkBit : 0)));
}

void attributes(const Text& t) {
    std::size_t p = 2;
    do {
        if (isDigit(charAt(t, p))) {
            int digits = 0;
            int n = countAt(t, p, digits);
            ++p; // the second character looked at, whether or not it was a digit
            applyAttribute(static_cast<std::uint16_t>(n));
        }
        ++p;
    } while (p < t.size());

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

void position(const Text& t) {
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

void musicSequence(const Text& t) {
    // The text without the '[' and the letter after it, and without Ctrl-N.
    Text tune = t.substr(2, t.size() >= 3 ? t.size() - 3 : 0);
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

void runSequence(const Text& t) {
    if (t.empty()) return;
    std::uint8_t last = t[t.size() - 1];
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
        if (pc::whereX() + n <= 80) pc::gotoXY(pc::whereX() + n, pc::whereY());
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

void ansiWrite(const Text& text) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = text[i];
        if (!ansi.inSequence && !actsAtOnce[c]) {
            // A run of plain characters goes to the console in one piece.
            std::size_t end = i + 1;
            while (end < n && !actsAtOnce[text[end]])
                ++end;
            pc::write(text.view().substr(i, end - i));
            i = end - 1;
            continue;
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
