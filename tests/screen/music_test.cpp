/*
 * Checks the music-string player by comparing what the PC speaker recorded with tables of expected
 * sounds. Strings go to screen::playMusic, which moves the virtual clock on; soundsBetween then
 * turns the tones recorded since the start into frequency, length and following silence. Octave,
 * tempo, note length and articulation live in screen::music and outlast a call, so the table test
 * resets machine and modules before each case. Separate tests cover the reset to defaults, the
 * timer divisor and host tones, the frequency table and the number reader.
 */
#include "pc/machine.h"
#include "pc/speaker.h"
#include "screen/music.h"
#include "screen/sounds.h"
#include "support/fixture.h"

#include <string>
#include <vector>

namespace kestrel {
namespace {

using test::Sound;

class MusicTest : public test::KestrelTest {
protected:
    // Plays each string in turn; gives what was heard over all of them.
    std::vector<Sound> play(const std::vector<std::string>& calls) {
        // Taken before the first call, because playMusic moves this clock; tones that started
        // earlier are left out.
        std::uint64_t from = host.virtualClock.now;
        for (const std::string& c : calls)
            screen::playMusic(Text(c));
        // One list spans the calls, so silence at the end of one string joins what follows: C
        // leaves 62 ms of quiet, a following N99 adds 499, and the note reads {1048, 437, 561}.
        return test::soundsBetween(from, host.virtualClock.now);
    }
};

struct MusicCase {
    const char* name;
    // Each string is a playMusic call of its own, so splitting a case shows which settings survive
    // between calls.
    std::vector<std::string> calls;
    std::vector<Sound> heard; // in table hertz
};

// A quarter lasts 500 ms by default, of which 0.875 sounds, so 437.5 and 62.5 are cut to 437 and
// 62. A dot works on the cut value: 437 * 1.5 = 655.5 gives 655, where 437.5 would give 656. T1L1C
// lasts 240000 ms: its sounding 210000 is held to 65535, while the silence of 30000 fits. Numbers
// wrap to signed 16 bits, so T40000 becomes -25536 and its tone is recorded with no length.
const MusicCase musicCases[] = {
    {"quarter note C in octave 4", {"C"}, {{1048, 437, 62}}},
    {"lower case letters are notes", {"c"}, {{1048, 437, 62}}},
    {"own length 8", {"C8"}, {{1048, 218, 31}}},
    {"dot lengthens the sound, not the silence", {"C."}, {{1048, 655, 62}}},
    {"two dots multiply by 2.25 once", {"C.."}, {{1048, 983, 62}}},
    {"own length with a dot", {"C2."}, {{1048, 1312, 125}}},
    {"A in octave 4 is 1760 Hz", {"A"}, {{1760, 437, 62}}},
    {"N58 is the same A", {"N58"}, {{1760, 437, 62}}},
    {"sharp with #", {"C#"}, {{1112, 437, 62}}},
    {"sharp with +", {"C+"}, {{1112, 437, 62}}},
    {"flat", {"D-"}, {{1112, 437, 62}}},
    {"legato", {"MLC"}, {{1048, 500, 0}}},
    {"staccato", {"MSC"}, {{1048, 375, 125}}},
    {"normal after staccato", {"MS", "MNC"}, {{1048, 437, 62}}},
    {"the letter after M must be upper case", {"mlC"}, {{1048, 437, 62}}},
    {"MF and MB change nothing", {"MSMFC", "MBC"}, {{1048, 375, 125}, {1048, 375, 125}}},
    {"M at the end takes the appended space",
     {"MSC", "M", "C"},
     {{1048, 375, 125}, {1048, 375, 125}}},
    {"tempo 60", {"T60C"}, {{1048, 875, 125}}},
    {"tempo 255", {"T255C"}, {{1048, 205, 29}}},
    {"tempo 7 keeps the whole 7500 ms", {"T7C"}, {{1048, 7500, 1071}}},
    {"tempo 0 changes nothing", {"T60", "T0C"}, {{1048, 875, 125}}},
    {"T without a number changes nothing", {"T60", "TC"}, {{1048, 875, 125}}},
    {"L8 halves later notes", {"L8", "C", "C4"}, {{1048, 218, 31}, {1048, 437, 62}}},
    {"L0 changes nothing", {"L0C"}, {{1048, 437, 62}}},
    {"own length 0 plays the current length", {"L8C0"}, {{1048, 218, 31}}},
    {"settings carry over: octave 2", {"O2", "C"}, {{262, 437, 62}}},
    {"O9 falls back to octave 4", {"O2", "O9A"}, {{1760, 437, 62}}},
    {"O takes < as its digit", {"O2", "O<A"}, {{1760, 437, 62}}},
    {"O at the end takes the space", {"O2", "O", "C"}, {{1048, 437, 62}}},
    {"< stops at octave 0", {"O0<C"}, {{65, 437, 62}}},
    {"> stops at octave 6", {"O6>C"}, {{4192, 437, 62}}},
    {"< and > step", {"O3>C<<C"}, {{1048, 437, 62}, {262, 437, 62}}},
    {"B in octave 6 is the top entry", {"O6B"}, {{7904, 437, 62}}},
    {"B sharp in octave 6 stays on entry 84", {"O6B#"}, {{7904, 437, 62}}},
    {"C flat in octave 0 is a silence of a note", {"O0C-"}, {{0, 0, 499}}},
    {"pause of a quarter", {"P4"}, {{0, 0, 500}}},
    {"P0 is P1", {"P0"}, {{0, 0, 2000}}},
    {"P without a number is P1", {"P"}, {{0, 0, 2000}}},
    {"P65 is held to P64", {"P65"}, {{0, 0, 31}}},
    {"pause follows the tempo", {"T60P8"}, {{0, 0, 500}}},
    {"rest joins the silence of the note before", {"CP4"}, {{1048, 437, 562}}},
    {"N0 is a rest of the sounding share", {"N0"}, {{0, 0, 437}}},
    {"N0 legato", {"MLN0"}, {{0, 0, 500}}},
    {"N plays at the current articulation", {"MSN49"}, {{1048, 375, 125}}},
    {"N out of range repeats the sound before", {"C8N99"}, {{1048, 218, 31}, {1048, 218, 31}}},
    {"N repeats a rest too", {"P4N85"}, {{0, 0, 1000}}},
    {"N out of range first is a silence of a note", {"N85"}, {{0, 0, 499}}},
    {"the repeat does not reach into an earlier call", {"C", "N99"}, {{1048, 437, 561}}},
    {"N wraps at 65536", {"N65536"}, {{0, 0, 437}}},
    {"separators and stray marks are ignored",
     {" C;D,.#-9 E"},
     {{1048, 437, 62}, {1176, 437, 62}, {1320, 437, 62}}},
    {"unknown letters are ignored", {"XYZC"}, {{1048, 437, 62}}},
    {"tempo wrapped negative gives no time", {"T40000C"}, {{1048, 0, 0}}},
    {"long sounds are held at 65535 ms", {"T1L1C"}, {{1048, 65535, 30000}}},
    {"a scale",
     {"T120L8O3CDEFGAB>C"},
     {{524, 218, 31},
      {588, 218, 31},
      {660, 218, 31},
      {700, 218, 31},
      {784, 218, 31},
      {880, 218, 31},
      {988, 218, 31},
      {1048, 218, 31}}},
};

TEST_F(MusicTest, Table) {
    for (const MusicCase& c : musicCases) {
        SCOPED_TRACE(c.name);
        // Without the resets a case would inherit settings: after O2 a plain C is 262 Hz, not
        // 1048.
        pc::reset();
        test::resetModules();
        // Both sides are in the speaker's hertz: 1760 gives divisor 677, which sounds as 1762.
        EXPECT_EQ(play(c.calls), test::asHeard(c.heard));
        EXPECT_FALSE(pc::speakerSounding());
    }
}

TEST_F(MusicTest, ResetRestoresTheDefaults) {
    // Moves all four settings off their defaults, or a reset that did nothing would pass. T60
    // makes a quarter 60000 / 60 = 1000 ms.
    screen::playMusic(Text("O2T60L8MS"));
    EXPECT_EQ(screen::music.musicOctave, 2);
    EXPECT_EQ(screen::music.quarterNoteMs, 1000);
    // Exact comparison works here because 0.125, 0.75, 0.25 and 0.875 have exact binary forms.
    EXPECT_EQ(screen::music.noteLength, 0.125);
    EXPECT_EQ(screen::music.articulation, 0.75);
    screen::resetMusic();
    EXPECT_EQ(screen::music.musicOctave, 4);
    EXPECT_EQ(screen::music.quarterNoteMs, 500);
    EXPECT_EQ(screen::music.noteLength, 0.25);
    EXPECT_EQ(screen::music.articulation, 0.875);
    // Shows that the player really works from the restored fields.
    EXPECT_EQ(play({"C"}), test::asHeard({{1048, 437, 62}}));
}

TEST_F(MusicTest, ProgramsTheTimerAndPassesTonesToTheHost) {
    std::uint64_t start = host.virtualClock.now;
    screen::playMusic(Text("A"));
    ASSERT_EQ(pc::speakerTones().size(), 1u);
    EXPECT_EQ(pc::speakerTones()[0].divisor, 1193182u / 1760);
    // One note reaches the host as two events: the tone, then 0 Hz to end it 437 ms later. The
    // silence after it adds none.
    ASSERT_EQ(host.scriptedSpeaker.tones.size(), 2u);
    EXPECT_EQ(host.scriptedSpeaker.tones[0].hz, test::speakerHz(1760));
    EXPECT_EQ(host.scriptedSpeaker.tones[0].atMs, start);
    EXPECT_EQ(host.scriptedSpeaker.tones[1].hz, 0u);
    EXPECT_EQ(host.scriptedSpeaker.tones[1].atMs, start + 437);
}

TEST_F(MusicTest, TableFollowsItsRule) {
    // Every octave doubles the one below; the second octave is the
    // equal-tempered scale around A = 220 Hz.
    EXPECT_EQ(screen::noteFrequencies[0], 0);
    // An index is 12 * octave + semitone + 1, so C in octave 1 is 13 and A is 22. Entry 0 stands
    // for silence.
    EXPECT_EQ(screen::noteFrequencies[13], 131);
    EXPECT_EQ(screen::noteFrequencies[22], 220);
    EXPECT_EQ(screen::noteFrequencies[24], 247);
    EXPECT_EQ(screen::noteFrequencies[12], 123);
    // Starts at 25 because doubling is not exact below it: entry 24 is 247, but twice entry 12 is
    // 246.
    for (std::size_t e = 25; e <= 84; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(screen::noteFrequencies[e], 2 * screen::noteFrequencies[e - 12]);
    }
}

// `start` is the index of the command letter, with digits looked for after it. `end` is the index
// of the last digit taken, or `start` when there is none: L12x goes from 0 to 2.
struct NumberCase {
    const char* name;
    const char* text;
    std::size_t start;
    std::int16_t value;
    std::size_t end;
};

const NumberCase numberCases[] = {
    {"two digits", "L12x", 0, 12, 2},
    {"no digit", "Lx", 0, 0, 0},
    {"at the end", "T", 0, 0, 0},
    {"stops at a non-digit", "T1a2", 0, 1, 1},
    {"from a later command", "CT150", 1, 150, 4},
    {"wraps at 65536", "T65537", 0, 1, 5},
    {"taken as signed", "N40000", 0, -25536, 5},
};

TEST_F(MusicTest, ReadMusicNumber) {
    for (const NumberCase& c : numberCases) {
        SCOPED_TRACE(c.name);
        // A copy, since readMusicNumber moves the position it is given.
        std::size_t pos = c.start;
        EXPECT_EQ(screen::readMusicNumber(Text(c.text), pos), c.value);
        EXPECT_EQ(pos, c.end);
    }
}

} // namespace
} // namespace kestrel
