// The scripted host for tests: a virtual clock, keys and caller bytes given
// with their times, and everything the PC shows, sounds or sends captured.
#pragma once

#include "host/host.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::host::scripted {

class ScriptedHost;

// Milliseconds since the start of the script; the time of day starts at
// `startTime` and moves with it.
struct VirtualClock final : Clock {
    ScriptedHost* owner = nullptr;
    std::uint64_t now = 0;
    LocalTime startTime{1996, 3, 7, 4, 9, 5, 2, 0};
    // Added to the time of day only (the sysop sets the clock back or on).
    std::int64_t timeOfDayOffsetMs = 0;
    std::uint64_t waits = 0; // number of waitForInput calls that slept
    // One waitUntil as the program asked for it: when, and until when
    // (nothing: until an event).
    struct Wait {
        std::uint64_t atMs;
        std::optional<std::uint64_t> untilMs;
    };
    std::vector<Wait> untilWaits; // every waitUntil, in order
    // A wait with no deadline and nothing scripted would last for ever; the
    // clock moves on by this much instead, so a test still ends.
    static constexpr std::uint64_t openWaitStepMs = 3'600'000;

    LocalTime localTime() override;
    std::uint64_t monotonicMs() override { return now; }
    void waitForInput(std::uint32_t ms) override;
    void waitUntil(std::optional<std::uint64_t> untilMs) override;
    void advance(std::uint64_t ms) { now += ms; }
};

struct TimedKey {
    std::uint64_t atMs;
    std::uint16_t keyWord;
};

struct ScriptedTerminal final : Terminal {
    bool isPresent = true;
    std::deque<TimedKey> keys;
    std::uint64_t* clockNow = nullptr;
    int bells = 0;
    int shows = 0;
    int suspends = 0, resumes = 0;
    bool toggle = false;

    bool present() const override { return isPresent; }
    std::optional<std::uint16_t> readKey() override;
    void show(const std::uint8_t*, int, const CursorState&, bool) override { ++shows; }
    void bell() override { ++bells; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    bool scrollToggle() const override { return toggle; }
};

struct ScriptedIndicators final : Indicators {
    bool scroll = false;
    bool scrollLock() override { return scroll; }
};

struct Tone {
    std::uint32_t hz;
    std::uint64_t atMs;
};
struct ScriptedSpeaker final : Speaker {
    std::vector<Tone> tones;
    void tone(std::uint32_t hz, std::uint64_t atMs) override { tones.push_back({hz, atMs}); }
};

struct ShellRun {
    std::string program;
    std::vector<std::string> args;
};
struct ScriptedShell final : Shell {
    std::vector<ShellRun> runs;
    int status = 0;               // -1: the program cannot be started
    std::function<void()> during; // runs while the "child" runs
    int run(const std::string& program, const std::vector<std::string>& args) override;
};

struct TimedBytes {
    std::uint64_t atMs;
    std::string bytes;
};
// A caller line: bytes arrive at their times; carrier drops at `hangUpAtMs`.
struct ScriptedLine final : Line {
    std::uint64_t* clockNow = nullptr;
    std::deque<TimedBytes> incoming;
    std::string sent;
    std::optional<std::uint64_t> hangUpAtMs;
    bool carrierUp = true;
    // A slow caller: before this time the far end takes nothing, so the line
    // holds as many unsent bytes as it may and the PC's sender waits.
    std::optional<std::uint64_t> busyUntilMs;

    std::optional<std::uint8_t> readByte() override;
    void write(const std::uint8_t* bytes, std::size_t count) override;
    bool carrier() override;
    std::size_t pendingOutput() override;
    void send(std::string bytes, std::uint64_t atMs = 0) {
        incoming.push_back({atMs, std::move(bytes)});
    }
};

// Thrown by exitProcess: the test runner catches it where the program would
// have ended.
struct ProgramExit {
    int code;
};

class ScriptedHost final : public Host {
public:
    VirtualClock virtualClock;
    ScriptedTerminal scriptedTerminal;
    ScriptedIndicators scriptedIndicators;
    ScriptedSpeaker scriptedSpeaker;
    ScriptedShell scriptedShell;
    std::array<ScriptedLine, 4> scriptedLines;

    ScriptedHost();
    ScriptedHost(const ScriptedHost&) = delete;
    ScriptedHost& operator=(const ScriptedHost&) = delete;

    // Key words for the local keyboard at a time (0: at once).
    void key(std::uint16_t keyWord, std::uint64_t atMs = 0);
    void keys(std::string_view text, std::uint64_t atMs = 0); // plain characters
    // Wires COM1..COM4 (1-based) to a scripted line.
    ScriptedLine& wireLine(int port);
    // Empties the script for a new run in the same test: no keys or caller
    // bytes waiting, nothing sent, lines unwired with carrier up, the DOS
    // answers, command line and Scroll Lock as at first, no bells counted. The
    // virtual clock goes on.
    void clearScript();
    // The earliest scripted event after `now`, if any.
    std::optional<std::uint64_t> nextEvent(std::uint64_t now) const;

    // What the door told the host, in order.
    std::vector<SessionFacts> settled;
    std::vector<std::string> reports; // the standard-error lines
    std::string printed;              // standard output
    std::string settleError;          // a launch the host cannot serve
    bool noCaller = false;            // the sysop said there is no caller
    // The facts the screen was chosen from, in order; whether a settle of
    // the line came first.
    std::vector<SessionFacts> screenChoices;
    bool screenAfterSettle = false;

    Settlement settle(const SessionFacts& facts) override;
    void chooseScreen(const SessionFacts& facts) override;
    void report(const std::string& text) override { reports.push_back(text); }
    void print(const std::string& text) override { printed += text; }

    [[noreturn]] void exitProcess(int code) override;
};

// Runs `program` until it returns (exit code 0) or ends the program; gives
// the exit code.
int runProgram(const std::function<void()>& program);

// The BIOS key word of a plain character as a PC keyboard would give it.
std::uint16_t keyWordFor(std::uint8_t c);

} // namespace kestrel::host::scripted
