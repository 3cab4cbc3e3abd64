// ANSI music on the PC speaker: a small note language (note letters with
// sharps, flats, lengths and dots; octave, length, tempo, pause, note-number
// and articulation commands) played note by note.
#pragma once

#include "common/pstring.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrel::screen {

// The music settings; they carry over from one music string to the next.
struct MusicState {
    std::int16_t musicOctave = 4; // 0..6, octave of the note letters
    double noteLength = 0.25;     // fraction of a whole note (0.25: a quarter)
    double quarterNoteMs = 500;   // 60000 / tempo (500: tempo 120)
    double articulation = 0.875;  // share of a note's time that sounds
};
extern MusicState music;

namespace detail {

// 2^(1/12) by Newton's method on r^12 = 2, so the table below is worked out
// by the compiler.
constexpr double semitoneRatio() {
    double r = 1.06;
    for (int i = 0; i < 60; ++i) {
        double p = 1;
        for (int k = 0; k < 11; ++k)
            p *= r; // r^11
        r -= (p * r - 2) / (12 * p);
    }
    return r;
}

constexpr std::array<std::uint16_t, 85> buildNoteFrequencies() {
    std::array<std::uint16_t, 85> t{};
    // Entries 13..24: the octave from C at 131 Hz, equal-tempered around
    // A = 220 Hz (entry 22) and rounded to whole hertz.
    const double r = semitoneRatio();
    for (int k = 0; k < 12; ++k) {
        double f = 220;
        for (int i = 9; i > k; --i)
            f /= r;
        for (int i = 9; i < k; ++i)
            f *= r;
        t[static_cast<std::size_t>(13 + k)] = static_cast<std::uint16_t>(f + 0.5);
    }
    // Entries 1..12: those halved and rounded down.
    for (int k = 0; k < 12; ++k)
        t[static_cast<std::size_t>(1 + k)] =
            static_cast<std::uint16_t>(t[static_cast<std::size_t>(13 + k)] / 2);
    // From entry 25 on: twice the entry an octave below.
    for (std::size_t e = 25; e < t.size(); ++e)
        t[e] = static_cast<std::uint16_t>(2 * t[e - 12]);
    return t;
}

} // namespace detail

// Hertz by note number: 0 is a rest, 1..84 are seven octaves of C to B from
// 65 Hz to 7904 Hz. A note letter in octave o is entry 12 * o + semitone + 1.
inline constexpr std::array<std::uint16_t, 85> noteFrequencies = detail::buildNoteFrequencies();

// Place of the letters A to G within the octave (C is 0).
inline constexpr std::array<std::uint8_t, 7> noteSemitones = {9, 11, 0, 2, 4, 5, 7};

void resetMusic();
// Plays the string and returns when its last sound and silence are over.
void playMusic(const Text& music);

// Reads the digits after the command letter at `pos` (0-based) of `text`:
// n = 10 * n + digit in 16 bits, taken as signed. `pos` is left on the last
// digit, or on the command letter when no digit follows (the number is 0).
std::int16_t readMusicNumber(const Text& text, std::size_t& pos);

} // namespace kestrel::screen
