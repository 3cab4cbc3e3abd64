#include "host/codec/options.h"
#include "host/linux/speaker.h"
#include "support/fixture.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace kestrel {
namespace {

class HostSpeakerTest : public test::KestrelTest {};

struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    host::codec::SpeakerMode mode;
    std::string file;
    bool error;
};

const OptionCase optionCases[] = {
    {"default is auto", {}, host::codec::SpeakerMode::automatic, "", false},
    {"auto", {"--speaker=auto"}, host::codec::SpeakerMode::automatic, "", false},
    {"none", {"--speaker=none"}, host::codec::SpeakerMode::none, "", false},
    {"wav",
     {"--speaker=wav:/tmp/out.wav", "/L"},
     host::codec::SpeakerMode::wav,
     "/tmp/out.wav",
     false},
    {"wav without a path", {"--speaker=wav:"}, host::codec::SpeakerMode::automatic, "", true},
    {"unknown value", {"--speaker=beep"}, host::codec::SpeakerMode::automatic, "", true},
    {"no value", {"--speaker"}, host::codec::SpeakerMode::automatic, "", true},
};

TEST_F(HostSpeakerTest, Option) {
    for (const OptionCase& c : optionCases) {
        SCOPED_TRACE(c.name);
        host::codec::ParseResult r = host::codec::parseOptions(c.args);
        EXPECT_EQ(r.error.empty(), !c.error) << r.error;
        if (c.error) continue;
        EXPECT_EQ(r.options.speaker, c.mode);
        EXPECT_EQ(r.options.speakerFile, c.file);
    }
    EXPECT_NE(host::codec::optionsHelp("kestrel").find("--speaker=auto|none|wav:PATH"),
              std::string::npos);
}

// Reads a little-endian number by starting at its highest byte: 44 AC 00 00 becomes 0xAC, then
// 0xAC44, which is 44100. The cast to an unsigned byte keeps a char above 0x7F from being
// sign-extended into the upper bits. The caller makes sure that the bytes exist.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST_F(HostSpeakerTest, WavHoldsSquareWavesAndSilence) {
    auto spk = host::linuxhost::makeWavSpeaker("music.wav");
    spk->tone(0, 0); // before the first tone: not written
    spk->tone(1000, 500);
    spk->tone(0, 600);
    spk->tone(441, 800);
    spk->tone(0, 1000);
    // The silence from 1000 ms to this end is not written either, as the data size below shows.
    spk->finish(5000);
    std::string wav = readFile("music.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 20, 2), 1u);     // PCM
    EXPECT_EQ(le(wav, 22, 2), 1u);     // mono
    EXPECT_EQ(le(wav, 24, 4), 44100u); // rate
    EXPECT_EQ(le(wav, 34, 2), 16u);    // bits
    EXPECT_EQ(wav.substr(36, 4), "data");
    // That is 22050 samples of two bytes, so 44100 bytes of data and 44144 with the header.
    const std::uint32_t samples = 44100 / 2; // 500 ms to 1000 ms
    EXPECT_EQ(le(wav, 40, 4), samples * 2);
    // The RIFF size leaves out its own first 8 bytes, hence 36 of the 44 header bytes.
    EXPECT_EQ(le(wav, 4, 4), 36 + samples * 2);
    ASSERT_EQ(wav.size(), 44u + samples * 2);

    auto sample = [&](std::size_t n) { return static_cast<std::int16_t>(le(wav, 44 + 2 * n, 2)); };
    // Counts the borders between half periods, one fewer than the half periods themselves: 200 of
    // them give 199. The tolerance of 1 below allows for rounding at the ends.
    auto signChanges = [&](std::size_t from, std::size_t to) {
        int changes = 0;
        for (std::size_t n = from + 1; n < to; ++n)
            if ((sample(n) > 0) != (sample(n - 1) > 0)) ++changes;
        return changes;
    };
    // 100 ms of 1000 Hz: 200 half periods; then 200 ms of silence; then
    // 200 ms of 441 Hz: 176 half periods.
    EXPECT_NEAR(signChanges(0, 4410), 199, 1);
    // At 44.1 samples a millisecond, 4410 is 100 ms and 13230 is 300 ms after the first tone.
    for (std::size_t n = 4410; n < 13230; ++n)
        ASSERT_EQ(sample(n), 0) << n;
    EXPECT_NEAR(signChanges(13230, samples), 175, 1);
    EXPECT_NE(sample(0), 0);
}

TEST_F(HostSpeakerTest, WavToneStillSoundingRunsToTheEnd) {
    auto spk = host::linuxhost::makeWavSpeaker("open.wav");
    spk->tone(500, 100);
    spk->finish(200);
    // If this second call counted, the tone would last 800 ms and not the 100 ms, or 4410 samples,
    // expected below.
    spk->finish(900); // written once
    std::string wav = readFile("open.wav");
    EXPECT_EQ(le(wav, 40, 4), 4410u * 2);
}

TEST_F(HostSpeakerTest, WavWithoutTonesIsEmpty) {
    auto spk = host::linuxhost::makeWavSpeaker("quiet.wav");
    spk->finish(1000);
    std::string wav = readFile("quiet.wav");
    // The file is still made, with a complete header and no samples.
    ASSERT_EQ(wav.size(), 44u);
    EXPECT_EQ(le(wav, 40, 4), 0u);
}

TEST_F(HostSpeakerTest, ConsoleToneOnlyOnAVirtualConsole) {
    EXPECT_FALSE(host::linuxhost::consoleToneWorks(-1));
    writeFile("plain", "x");
    int fd = ::open("plain", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(host::linuxhost::consoleToneWorks(fd));
    ::close(fd);
}

} // namespace
} // namespace kestrel
