#include "screen/music.h"

#include "common/numbers.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/speaker.h"

#include <algorithm>

namespace kestrel::screen {

MusicState music;

namespace {

// The table against the pitches it must hold: both low octaves in full, and
// the doubling rule at its landmarks.
constexpr std::array<std::uint16_t, 12> lowOctave = {65, 69, 73,  78,  82,  87,
                                                     92, 98, 104, 110, 116, 123};
constexpr std::array<std::uint16_t, 12> secondOctave = {131, 139, 147, 156, 165, 175,
                                                        185, 196, 208, 220, 233, 247};
constexpr bool tableHoldsPitches() {
    if (noteFrequencies[0] != 0) return false;
    for (std::size_t k = 0; k < 12; ++k)
        if (noteFrequencies[1 + k] != lowOctave[k] || noteFrequencies[13 + k] != secondOctave[k])
            return false;
    for (std::size_t e = 25; e < noteFrequencies.size(); ++e)
        if (noteFrequencies[e] != 2 * noteFrequencies[e - 12]) return false;
    return true;
}
static_assert(tableHoldsPitches());
static_assert(noteFrequencies[1] == 65 && noteFrequencies[84] == 7904);
static_assert(noteFrequencies[49] == 1048 && noteFrequencies[58] == 1760);

// A sound: a tone (0: none) for `soundMs`, then silence for `silenceMs`.
struct Sound {
    std::uint16_t hz = 0;
    std::uint32_t soundMs = 0;
    std::uint32_t silenceMs = 0;
};

// Times are whole milliseconds with the fraction dropped. The small allowance
// keeps a result that is whole in exact arithmetic (60000 / 7 * 0.875) from
// losing a millisecond to binary rounding. The delay service counts in 16 bits,
// so a longer time (only reachable through absurd tempos and many dots) is
// held at 65535; negative times, from tempos that wrapped, are 0.
std::uint32_t wholeMs(double ms) {
    if (!(ms > 0)) return 0;
    ms += 1e-6;
    if (ms >= 65535) return 65535;
    return static_cast<std::uint32_t>(ms);
}

void speakerOn(std::uint16_t hz) {
    // Timer channel 2, low byte then high byte, mode 3 (square wave), binary.
    pc::outPort(pc::timerModePort, 0xB6);
    std::uint32_t divisor = pc::timerClockHz / hz;
    pc::outPort(pc::timerChannel2Port, static_cast<std::uint8_t>(divisor));
    pc::outPort(pc::timerChannel2Port, static_cast<std::uint8_t>(divisor >> 8));
    pc::outPort(pc::systemControlPort,
                static_cast<std::uint8_t>(pc::inPort(pc::systemControlPort) | pc::speakerGateBits));
}

void speakerOff() {
    pc::outPort(pc::systemControlPort, static_cast<std::uint8_t>(pc::inPort(pc::systemControlPort) &
                                                                 ~pc::speakerGateBits));
}

void play(const Sound& s) {
    if (s.hz != 0) speakerOn(s.hz);
    pc::delay(s.soundMs);
    speakerOff();
    pc::delay(s.silenceMs);
}

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// The character at a 0-based position; past the end reads as a space.
std::uint8_t at(const Text& text, std::size_t pos) {
    return pos < text.size() ? text[pos] : ' ';
}

// A note of the current length at table entry `entry`.
Sound noteOfCurrentLength(std::size_t entry) {
    double t = 4 * music.noteLength * music.quarterNoteMs;
    return {noteFrequencies[entry], wholeMs(t * music.articulation),
            wholeMs((1 - music.articulation) * t)};
}

} // namespace

void resetMusic() {
    music = {};
}

std::int16_t readMusicNumber(const Text& text, std::size_t& pos) {
    std::uint16_t n = 0;
    while (isDigit(at(text, pos + 1))) {
        ++pos;
        // Wraps at 65536 on purpose, as the 16-bit count does.
        n = static_cast<std::uint16_t>(10 * n + (text[pos] - '0'));
    }
    return static_cast<std::int16_t>(n);
}

void playMusic(const Text& tune) {
    // One space after the last character, so the character after any
    // position can be looked at.
    Text s = tune;
    s.append(' ');
    const std::size_t length = tune.size();
    Sound last;
    bool haveLast = false;
    auto sound = [&](const Sound& x) {
        last = x;
        haveLast = true;
        play(x);
    };

    for (std::size_t pos = 0; pos < length; ++pos) {
        std::uint8_t c = upperCaseChar(s[pos]);
        switch (c) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G': {
            int entry = 12 * music.musicOctave + noteSemitones[c - 'A'] + 1;
            std::uint8_t next = at(s, pos + 1);
            if (next == '#' || next == '+') {
                ++entry;
                ++pos;
            } else if (next == '-') {
                --entry;
                ++pos;
            }
            // B sharp in the top octave would be entry 85: it stays on the top B.
            entry = std::clamp(entry, 0, 84);
            Sound x = noteOfCurrentLength(static_cast<std::size_t>(entry));
            if (isDigit(at(s, pos + 1))) {
                std::int16_t n = readMusicNumber(s, pos);
                // A length of 0 would divide by zero: the note keeps the
                // current length instead.
                if (n != 0) {
                    x.soundMs = wholeMs(music.articulation * music.quarterNoteMs * 4 / n);
                    x.silenceMs = wholeMs((1 - music.articulation) * 4 / n * music.quarterNoteMs);
                }
            }
            double factor = 1;
            while (at(s, pos + 1) == '.') {
                factor *= 1.5;
                ++pos;
            }
            x.soundMs = wholeMs(x.soundMs * factor);
            sound(x);
            break;
        }
        case 'M': {
            ++pos;
            std::uint8_t option = at(s, pos); // as written: only upper case counts
            if (option == 'N')
                music.articulation = 0.875;
            else if (option == 'L')
                music.articulation = 1;
            else if (option == 'S')
                music.articulation = 0.75;
            break;
        }
        case 'O': {
            ++pos;
            std::uint8_t d = at(s, pos);
            music.musicOctave = static_cast<std::int16_t>(d >= '0' && d <= '6' ? d - '0' : 4);
            break;
        }
        case '<':
            if (music.musicOctave > 0) --music.musicOctave;
            break;
        case '>':
            if (music.musicOctave < 6) ++music.musicOctave;
            break;
        case 'N': {
            std::int16_t n = readMusicNumber(s, pos);
            if (n >= 1 && n <= 84) {
                sound(noteOfCurrentLength(static_cast<std::size_t>(n)));
            } else if (n == 0) {
                sound({0, 0,
                       wholeMs(music.articulation * 4 * music.noteLength * music.quarterNoteMs)});
            } else if (haveLast) {
                sound(last);
            } else {
                // Nothing to repeat yet: a silence of a note's length.
                Sound x = noteOfCurrentLength(0);
                sound(x);
            }
            break;
        }
        case 'L': {
            std::int16_t n = readMusicNumber(s, pos);
            if (n > 0) music.noteLength = 1.0 / n;
            break;
        }
        case 'T': {
            std::int16_t n = readMusicNumber(s, pos);
            // Tempo 0 would divide by zero; like L0 it changes nothing.
            if (n != 0) music.quarterNoteMs = (60.0 / n) * 1000;
            break;
        }
        case 'P': {
            std::int16_t n = std::clamp<std::int16_t>(readMusicNumber(s, pos), 1, 64);
            sound({0, 0, wholeMs(4.0 / n * music.quarterNoteMs)});
            break;
        }
        default: break; // separators, stray digits, dots and accidentals, unknown letters
        }
    }
    speakerOff();
}

} // namespace kestrel::screen
