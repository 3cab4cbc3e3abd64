#include "host/linux/speaker.h"

#include "host/linux/fd.h"
#include "host/linux/stderr_report.h"
#include "host/linux/sys_result.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestrel::host::linuxhost {

using namespace codec;

namespace {

// The PC's timer clock; the console's tone ioctls take a count of it.
constexpr std::uint32_t timerClockHz = 1193182;

struct SilentSpeaker final : Speaker {
    void tone(std::uint32_t, std::uint64_t) override {}
};

void putLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct WavSpeaker final : Speaker {
    struct Event {
        std::uint32_t hz;
        std::uint64_t atMs;
    };
    std::string path;
    std::vector<Event> events;
    bool written = false;

    explicit WavSpeaker(std::string p) : path(std::move(p)) {}

    void tone(std::uint32_t hz, std::uint64_t atMs) override { events.push_back({hz, atMs}); }

    void finish(std::uint64_t atMs) override {
        if (written) return;
        written = true;
        if (SysStatus saved = save(atMs); !saved) reportLine(saved.error().text);
    }

    SysError cannotWrite(int err) const { return SysError::of("cannot write " + path, err); }

    SysStatus save(std::uint64_t atMs) {
        Fd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!f) return cannotWrite(errno);
        if (SysStatus wrote = writeWav(f.get(), atMs); !wrote) return wrote;
        // A failed close can mean written data lost (a full disk, NFS).
        if (int err = f.closeChecked(); err != 0) return cannotWrite(err);
        return {};
    }

    SysStatus writeAll(int f, const std::vector<std::uint8_t>& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(f, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return cannotWrite(errno);
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

    SysStatus writeWav(int f, std::uint64_t endMs) {
        // The sound runs from the first tone to the end of the last one (or
        // to the end of the program while one still sounds).
        auto first =
            std::find_if(events.begin(), events.end(), [](const Event& e) { return e.hz != 0; });
        std::uint64_t startMs = first != events.end() ? first->atMs : 0;
        std::uint64_t stopMs = startMs;
        if (first != events.end()) stopMs = events.back().hz == 0 ? events.back().atMs : endMs;
        stopMs = std::max(stopMs, startMs);
        auto sampleAt = [&](std::uint64_t ms) {
            return (std::min(ms, stopMs) - std::min(ms, startMs)) * wavSampleRate / 1000;
        };
        // A RIFF file holds at most 4 GiB; a longer recording is cut there.
        std::uint64_t samples = std::min<std::uint64_t>(sampleAt(stopMs), (0xFFFFFFFFull - 36) / 2);
        std::uint32_t dataBytes = static_cast<std::uint32_t>(samples * 2);

        std::vector<std::uint8_t> header;
        header.insert(header.end(), {'R', 'I', 'F', 'F'});
        putLe(header, 36 + dataBytes, 4);
        header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        putLe(header, 16, 4);                // format chunk size
        putLe(header, 1, 2);                 // PCM
        putLe(header, 1, 2);                 // mono
        putLe(header, wavSampleRate, 4);     // samples per second
        putLe(header, wavSampleRate * 2, 4); // bytes per second
        putLe(header, 2, 2);                 // bytes per sample frame
        putLe(header, 16, 2);                // bits per sample
        header.insert(header.end(), {'d', 'a', 't', 'a'});
        putLe(header, dataBytes, 4);
        if (SysStatus wrote = writeAll(f, header); !wrote) return wrote;

        constexpr std::int16_t amplitude = 8000;
        std::vector<std::uint8_t> chunk;
        chunk.reserve(8192);
        std::uint64_t samplesDone = 0;
        SysStatus wrote;
        auto flush = [&] {
            if (wrote) wrote = writeAll(f, chunk);
            chunk.clear();
        };
        for (std::size_t i = 0; i < events.size() && samplesDone < samples; ++i) {
            std::uint64_t from = sampleAt(events[i].atMs);
            std::uint64_t to = i + 1 < events.size() ? sampleAt(events[i + 1].atMs) : samples;
            to = std::min(to, samples);
            if (from < samplesDone) from = samplesDone; // events out of order: nothing to add
            // A tone above half the sample rate cannot be represented: silence.
            std::uint32_t hz = events[i].hz * 2 < wavSampleRate ? events[i].hz : 0;
            for (std::uint64_t n = from; n < to; ++n) {
                std::int16_t v = 0;
                if (hz != 0) {
                    // Position within the period, counted from the tone's start.
                    std::uint64_t phase = ((n - from) * hz * 2 / wavSampleRate) & 1;
                    v = phase == 0 ? amplitude : static_cast<std::int16_t>(-amplitude);
                }
                putLe(chunk, static_cast<std::uint16_t>(v), 2);
                if (chunk.size() >= 8192) flush();
            }
            if (!wrote) return wrote;
            samplesDone = std::max(samplesDone, to);
        }
        flush();
        return wrote;
    }
};

struct ConsoleToneSpeaker final : Speaker {
    int fd;
    explicit ConsoleToneSpeaker(int d) : fd(d) {}
    void tone(std::uint32_t hz, std::uint64_t) override {
        if (hz == 0) {
            ::ioctl(fd, KIOCSOUND, 0);
            return;
        }
        // KDMKTONE: the count in the low 16 bits, a length in milliseconds in
        // the high 16 bits after which the kernel stops the tone itself, so a
        // program killed mid-note does not leave the console sounding.
        unsigned long count = std::clamp<unsigned long>(timerClockHz / hz, 1, 0xFFFF);
        ::ioctl(fd, KDMKTONE, (0xFFFFul << 16) | count);
    }
    void finish(std::uint64_t) override { ::ioctl(fd, KIOCSOUND, 0); }
};

} // namespace

std::unique_ptr<Speaker> makeSilentSpeaker() {
    return std::make_unique<SilentSpeaker>();
}

std::unique_ptr<Speaker> makeWavSpeaker(const std::string& path) {
    return std::make_unique<WavSpeaker>(path);
}

bool consoleToneWorks(int fd) {
    if (fd < 0) return false;
    // Only a virtual console answers the keyboard-type query.
    char type = 0;
    if (::ioctl(fd, KDGKBTYPE, &type) != 0) return false;
    return ::ioctl(fd, KIOCSOUND, 0) == 0;
}

std::unique_ptr<Speaker> makeConsoleToneSpeaker(int fd) {
    return std::make_unique<ConsoleToneSpeaker>(fd);
}

std::unique_ptr<Speaker> makeSpeaker(const Options& options, int terminal) {
    switch (options.speaker) {
    case SpeakerMode::none: return makeSilentSpeaker();
    case SpeakerMode::wav: return makeWavSpeaker(options.speakerFile);
    case SpeakerMode::automatic: break;
    }
    if (consoleToneWorks(terminal)) return makeConsoleToneSpeaker(terminal);
    return makeSilentSpeaker();
}

} // namespace kestrel::host::linuxhost
