/*
 * Plays tones by writing the timer and speaker ports as a DOS program would, then checks two
 * records of the result. The speaker's own list holds one entry per tone with its start and
 * length, while the scripted host speaker receives an event for each change, with 0 Hz for
 * silence. A single finished tone therefore makes one entry in the first and two in the second.
 * Time comes from the virtual clock, which delay moves on.
 */
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/speaker.h"
#include "support/fixture.h"

namespace kestrel {
namespace {

class SpeakerTest : public test::KestrelTest {
protected:
    // The command byte announces a low byte and then a high byte, so the two halves must follow in
    // that order.
    void load(std::uint16_t count) {
        pc::outPort(0x43, 0xB6); // channel 2, low then high byte, square wave
        pc::outPort(0x42, static_cast<std::uint8_t>(count));
        pc::outPort(0x42, static_cast<std::uint8_t>(count >> 8));
    }
    // Only the two lowest bits of port 61h are replaced and the others are written back as read,
    // so bits must stay within 0 to 3.
    void gate(std::uint8_t bits) {
        pc::outPort(0x61, static_cast<std::uint8_t>((pc::inPort(0x61) & ~3) | bits));
    }
};

TEST_F(SpeakerTest, ToneWithFrequencyStartAndLength) {
    host.virtualClock.now = 1000;
    // The timer runs at 1193182 Hz, and divided by 1193 that gives 1000 Hz in whole numbers.
    load(1193); // 1000 Hz
    gate(3);
    EXPECT_TRUE(pc::speakerSounding());
    pc::delay(250);
    gate(0);
    ASSERT_EQ(pc::speakerTones().size(), 1u);
    const pc::SpeakerTone& t = pc::speakerTones()[0];
    EXPECT_EQ(t.hz, 1000u);
    EXPECT_EQ(t.divisor, 1193u);
    EXPECT_EQ(t.startMs, 1000u);
    EXPECT_EQ(t.lengthMs, 250u);
    EXPECT_TRUE(t.ended);
    ASSERT_EQ(host.scriptedSpeaker.tones.size(), 2u);
    EXPECT_EQ(host.scriptedSpeaker.tones[0].hz, 1000u);
    EXPECT_EQ(host.scriptedSpeaker.tones[0].atMs, 1000u);
    EXPECT_EQ(host.scriptedSpeaker.tones[1].hz, 0u);
    EXPECT_EQ(host.scriptedSpeaker.tones[1].atMs, 1250u);
}

struct GateCase {
    const char* name;
    bool loadCount;
    std::uint8_t bits;
    bool sounds;
};

// Bit 0 lets the timer channel run and bit 1 passes its output to the speaker. Neither is enough
// alone, nor are both without a count.
const GateCase gateCases[] = {
    {"gate and data", true, 3, true},     {"gate only", true, 1, false},
    {"data only", true, 2, false},        {"neither", true, 0, false},
    {"no count loaded", false, 3, false},
};

TEST_F(SpeakerTest, SoundsOnlyWithBothBits) {
    for (const GateCase& c : gateCases) {
        SCOPED_TRACE(c.name);
        // The reset comes before the clearing because silencing a tone left from the previous case
        // sends the host a 0 Hz event, which would spoil the count.
        pc::resetSpeaker();
        host.scriptedSpeaker.tones.clear();
        if (c.loadCount) load(2000);
        gate(c.bits);
        EXPECT_EQ(pc::speakerSounding(), c.sounds);
        EXPECT_EQ(pc::speakerTones().size(), c.sounds ? 1u : 0u);
        EXPECT_EQ(host.scriptedSpeaker.tones.size(), c.sounds ? 1u : 0u);
        EXPECT_EQ(pc::inPort(0x61) & 3, c.bits);
    }
}

TEST_F(SpeakerTest, NewCountWhileSoundingStartsANewTone) {
    load(1193);
    gate(3);
    pc::delay(10);
    load(2386); // 500 Hz
    pc::delay(20);
    gate(0);
    // The first tone ends where the second begins, so the host gets 1000, 500 and 0 Hz with no
    // silence between the tones.
    ASSERT_EQ(pc::speakerTones().size(), 2u);
    EXPECT_EQ(pc::speakerTones()[0].lengthMs, 10u);
    EXPECT_EQ(pc::speakerTones()[1].hz, 500u);
    EXPECT_EQ(pc::speakerTones()[1].lengthMs, 20u);
    // The low byte alone does not change the tone; the pair does.
    ASSERT_EQ(host.scriptedSpeaker.tones.size(), 3u);
    EXPECT_EQ(host.scriptedSpeaker.tones[1].hz, 500u);
}

TEST_F(SpeakerTest, SameCountAgainKeepsTheTone) {
    load(1193);
    gate(3);
    load(1193);
    gate(3);
    EXPECT_EQ(pc::speakerTones().size(), 1u);
}

TEST_F(SpeakerTest, AccessModesAndCountZero) {
    // In the single-byte modes one write completes the count and the other half is zero: C8h gives
    // 200, and 10h as the high byte gives 1000h. The gate stays open, so each new count starts
    // another tone.
    pc::outPort(0x43, 0x96); // channel 2, low byte only
    pc::outPort(0x42, 0xC8); // 200: 5966 Hz
    gate(3);
    ASSERT_EQ(pc::speakerTones().size(), 1u);
    EXPECT_EQ(pc::speakerTones()[0].divisor, 200u);
    pc::outPort(0x43, 0xA6); // channel 2, high byte only
    pc::outPort(0x42, 0x10); // 1000h
    ASSERT_EQ(pc::speakerTones().size(), 2u);
    EXPECT_EQ(pc::speakerTones()[1].divisor, 0x1000u);
    load(0); // a count of 0 is 65536: the lowest tone, 18 Hz
    ASSERT_EQ(pc::speakerTones().size(), 3u);
    EXPECT_EQ(pc::speakerTones()[2].divisor, 65536u);
    EXPECT_EQ(pc::speakerTones()[2].hz, 18u);
}

TEST_F(SpeakerTest, OtherChannelsDoNotReachTheSpeaker) {
    load(1193);
    pc::outPort(0x43, 0x36); // channel 0, low then high
    pc::outPort(0x42, 0x10); // still channel 2's port: low byte
    pc::outPort(0x42, 0x00); // and high byte: 16
    gate(3);
    // The 1193 loaded first never sounded because the gate was still closed, so only the tone with
    // divisor 16 is listed.
    ASSERT_EQ(pc::speakerTones().size(), 1u);
    EXPECT_EQ(pc::speakerTones()[0].divisor, 16u);
}

TEST_F(SpeakerTest, ResetSilencesTheHost) {
    load(1193);
    gate(3);
    pc::resetSpeaker();
    EXPECT_FALSE(pc::speakerSounding());
    ASSERT_EQ(host.scriptedSpeaker.tones.size(), 2u);
    EXPECT_EQ(host.scriptedSpeaker.tones[1].hz, 0u);
}

} // namespace
} // namespace kestrel
