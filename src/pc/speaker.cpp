#include "pc/speaker.h"

#include "host/host.h"
#include "pc/cpu.h"

namespace kestrel::pc {

namespace {

struct SpeakerState {
    // Channel 2's count as programmed: access mode from the last mode word
    // (1: low byte only, 2: high byte only, 3: low then high) and the
    // low/high flip-flop of mode 3.
    std::uint8_t accessMode = 3;
    bool highByteNext = false;
    std::uint16_t count = 0;  // 0 stands for 65536
    bool countLoaded = false; // nothing sounds before a count is written
    std::uint8_t latched = 0;
    bool readHighNext = false;
    std::uint8_t control = 0; // port 61h as last written
    bool sounding = false;
    std::uint32_t soundingDivisor = 0;
    std::deque<SpeakerTone> log;
};
SpeakerState spk;

std::uint64_t nowMs() {
    host::Host& h = host::current();
    return h.clock != nullptr ? h.clock->monotonicMs() : 0;
}

std::uint32_t divisorOf(std::uint16_t count) {
    return count == 0 ? 65536u : count;
}

std::uint32_t hzOf(std::uint32_t divisor) {
    return (timerClockHz + divisor / 2) / divisor;
}

void tellHost(std::uint32_t hz, std::uint64_t at) {
    host::Host& h = host::current();
    if (h.speaker != nullptr) h.speaker->tone(hz, at);
}

void endTone(std::uint64_t at) {
    if (!spk.sounding) return;
    spk.sounding = false;
    if (!spk.log.empty() && !spk.log.back().ended) {
        SpeakerTone& t = spk.log.back();
        t.lengthMs = at - t.startMs;
        t.ended = true;
    }
}

// Brings the sounding state in line with the gate bits and the count; called
// after every write that can change either.
void update() {
    bool on = (spk.control & speakerGateBits) == speakerGateBits && spk.countLoaded;
    std::uint32_t divisor = divisorOf(spk.count);
    if (on == spk.sounding && (!on || divisor == spk.soundingDivisor)) return;
    std::uint64_t at = nowMs();
    bool wasSounding = spk.sounding;
    endTone(at);
    if (on) {
        spk.sounding = true;
        spk.soundingDivisor = divisor;
        if (spk.log.size() >= speakerLogLimit) spk.log.pop_front();
        spk.log.push_back({hzOf(divisor), divisor, at, 0, false});
        tellHost(hzOf(divisor), at);
    } else if (wasSounding) {
        tellHost(0, at);
    }
}

struct SpeakerPorts final : PortDevice {
    std::uint8_t in(std::uint16_t port) override {
        if (port == systemControlPort) return spk.control;
        if (port == timerChannel2Port) {
            // Reads give the programmed count, low byte then high byte; the
            // running counter is not modelled.
            std::uint8_t b = spk.readHighNext ? static_cast<std::uint8_t>(spk.count >> 8)
                                              : static_cast<std::uint8_t>(spk.count);
            if (spk.accessMode == 3) spk.readHighNext = !spk.readHighNext;
            return b;
        }
        return 0xFF; // channels 0 and 1 and the mode port are not readable here
    }
    void out(std::uint16_t port, std::uint8_t value) override {
        if (port == systemControlPort) {
            spk.control = value;
            update();
            return;
        }
        if (port == timerModePort) {
            // Bits 7-6 select the channel; only channel 2 reaches the speaker.
            if ((value >> 6) != 2) return;
            std::uint8_t access = static_cast<std::uint8_t>((value >> 4) & 3);
            if (access == 0) return; // counter latch command
            spk.accessMode = access;
            spk.highByteNext = access == 2;
            spk.readHighNext = access == 2;
            return;
        }
        if (port == timerChannel2Port) {
            if (spk.accessMode == 1) {
                spk.count = value;
            } else if (spk.accessMode == 2) {
                spk.count = static_cast<std::uint16_t>(value << 8);
            } else if (!spk.highByteNext) {
                spk.latched = value;
                spk.highByteNext = true;
                return; // the count takes effect once both bytes are in
            } else {
                spk.count = static_cast<std::uint16_t>(spk.latched | (value << 8));
                spk.highByteNext = false;
            }
            spk.countLoaded = true;
            update();
        }
    }
};
SpeakerPorts speakerPorts;

} // namespace

const std::deque<SpeakerTone>& speakerTones() {
    return spk.log;
}
void clearSpeakerTones() {
    spk.log.clear();
}
bool speakerSounding() {
    return spk.sounding;
}

void resetSpeaker() {
    if (spk.sounding) tellHost(0, nowMs());
    spk = SpeakerState{};
    attachPorts(timerChannel2Port, timerModePort, &speakerPorts);
    attachPorts(systemControlPort, systemControlPort, &speakerPorts);
}

} // namespace kestrel::pc
