// The Linux side of the emulated PC, seen through narrow interfaces. Each has
// a Linux implementation (host/linux) and a scripted one (host/scripted) for
// tests. The emulated PC (src/pc) is the only user of this header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::host {

struct Files; // host/files.h

struct LocalTime {
    std::uint16_t year = 1980;
    std::uint8_t month = 1, day = 1; // 1-based
    std::uint8_t dayOfWeek = 0;      // 0 = Sunday
    std::uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Time of day and monotonic time. `waitForInput` sleeps up to `ms`
// milliseconds but returns as soon as any input of the host (terminal keys,
// caller lines) becomes readable, which it then takes in.
struct Clock {
    virtual ~Clock() = default;
    virtual LocalTime localTime() = 0;
    virtual std::uint64_t monotonicMs() = 0;
    virtual void waitForInput(std::uint32_t ms) = 0;
    // Sleeps until something happens that the program must see: input or a
    // hang-up on a line, a local or viewer's key, a change of the sysop's
    // availability, a signal, a deadline of the host's own (held-back
    // output, a stalled caller), or the monotonic time `untilMs`. Without
    // `untilMs` and with nothing of the host's due, only an event ends it.
    virtual void waitUntil(std::optional<std::uint64_t> untilMs) {
        std::uint64_t now = monotonicMs();
        std::uint64_t ms = untilMs ? (*untilMs > now ? *untilMs - now : 0) : 1000;
        waitForInput(static_cast<std::uint32_t>(ms > 1000 ? 1000 : ms));
    }
};

// The cursor as the terminal should show it: position in the video page and
// the scan lines of its shape (start > end or start bit 5 set: hidden).
struct CursorState {
    int column = 0, row = 0; // 0-based
    std::uint8_t startLine = 6, endLine = 7;
    std::uint8_t cellHeight = 8;
    bool visible() const { return (startLine & 0x20) == 0 && startLine <= endLine; }
};

// The columns of the text page a terminal shows: each a character and an
// attribute byte.
constexpr int showColumns = 80;

// The sysop's terminal: shows text video memory and delivers keys as BIOS
// key words (scan code in the high byte, character in the low byte).
struct Terminal {
    virtual ~Terminal() = default;
    // False when there is no local terminal at all (--console=none, a door run
    // without a controlling terminal): nothing is shown, no key arrives.
    virtual bool present() const = 0;
    virtual std::optional<std::uint16_t> readKey() = 0;
    // Draws `showColumns` columns by `rows` rows of character/attribute pairs. `force`
    // asks for the picture now; otherwise the terminal may skip a redraw that
    // comes too soon after the last one.
    virtual void show(const std::uint8_t* video, int rows, const CursorState& cursor,
                      bool force) = 0;
    virtual void bell() = 0;
    // Hands the terminal back in its normal mode (a child program runs on it)
    // and takes it again afterwards; `resume` repaints everything.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // The monotonic time by which a picture that `show` held back (it came
    // too soon after the last one) must be shown again; nothing when the
    // terminal shows the newest picture.
    virtual std::optional<std::uint64_t> redrawDueMs() const { return std::nullopt; }
    // State of the terminal's own Scroll Lock toggle key.
    virtual bool scrollToggle() const = 0;
    // The program ends: the terminal is given back with the last picture left
    // on its normal screen, as a PC's screen stays when a program ends.
    virtual void farewell() {}
};

// Where the sysop's Scroll Lock state comes from.
struct Indicators {
    virtual ~Indicators() = default;
    virtual bool scrollLock() = 0;
};

// The PC speaker's far end: a square wave of `hz` from `atMs` on (0: silence).
struct Speaker {
    virtual ~Speaker() = default;
    virtual void tone(std::uint32_t hz, std::uint64_t atMs) = 0;
    virtual void finish(std::uint64_t /*atMs*/) {}
};

// Runs a child program on the sysop's terminal and waits for it. Returns the
// child's exit status, or -1 when it could not be started.
struct Shell {
    virtual ~Shell() = default;
    virtual int run(const std::string& program, const std::vector<std::string>& args) = 0;
};

// The most a line holds for its caller, in bytes, each of: the output owed
// (the PC's bytes and telnet's answers), and the input read ahead. Whatever
// a caller sends or fails to take, a node's line buffers stay near this.
inline constexpr std::size_t lineBufferLimit = 64 * 1024;
// The PC's share of it: at this many unsent bytes a serial port's THR stays
// full and the FOSSIL send waits until the line has room again; the line
// reads no more of its caller until the far end has taken some.
inline constexpr std::size_t lineOutputLimit = lineBufferLimit;

// A caller's byte stream with a carrier.
struct Line {
    virtual ~Line() = default;
    // Queues one byte in a slot the line granted, without a call: a line may
    // grant a run of slots at the end of its output while its carrier holds,
    // no hand-over to the far end is due and its unsent bytes stay below
    // `lineOutputLimit`. False when no slot is left; then write() decides.
    // A byte put here is pending output like one given to write(), and the
    // carrier the line last saw is the carrier for the whole run.
    bool putByte(std::uint8_t byte) {
        if (slotAt == slotEnd) return false;
        *slotAt++ = byte;
        return true;
    }
    // Next received byte, or nothing when none is waiting (never blocks).
    virtual std::optional<std::uint8_t> readByte() = 0;
    // Queues bytes for the caller; never blocks for ever, drops them on a dead line.
    virtual void write(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual bool carrier() = 0;
    // Bytes written but not yet handed to the far end.
    virtual std::size_t pendingOutput() { return 0; }
    // Bytes received and waiting to be read, as far as the line knows.
    virtual std::size_t pendingInput() { return 0; }
    // Hands as much pending output to the far end as it takes now; never waits.
    virtual void flush() {}
    // Waits up to `ms` milliseconds for pending output to leave (the end of
    // the program); gives up early on a dead line.
    virtual void finish(std::uint32_t /*ms*/) { flush(); }
    // The bit rate the program set for the port (a serial device follows it).
    virtual void setRate(std::uint32_t /*bitsPerSecond*/) {}

protected:
    // The granted slots: the bytes from `slotAt` up to `slotEnd`.
    std::uint8_t* slotAt = nullptr;
    std::uint8_t* slotEnd = nullptr;
};

// The answers that DOS and its resident programs give the door's install
// checks. They are settings so that tests can stand in for other machines.
struct DosProfile {
    std::uint8_t dosMajor = 6, dosMinor = 22;
    bool desqView = false;
    std::uint16_t desqViewVersion = 0; // BH major, BL minor
    bool shareInstalled = true;
};

// What the door knows of its session once it has read its configuration and
// drop file: enough for the host to settle which device carries the caller
// and which, if any, is the sysop's screen.
struct SessionFacts {
    // A session the kit logs on itself (maintenance, local, sysop logon):
    // there is no caller, only the sysop at the terminal.
    bool kitLogon = false;
    // A descriptor the drop file names as the caller's connection; -1: none.
    int callerHandle = -1;
};

struct Settlement {
    bool liveLine = false; // a caller's line is wired to the serial ports
    // The sysop said there is no caller (--line=none): a session the drop
    // file calls remote is served as a local one, with no port to watch.
    bool noCaller = false;
    std::string error; // the door cannot be served (no or several candidate lines)
};

// What the door tells of its session to whoever looks at the node from
// outside (kestrel-sysop list and attach): not ready until the drop file or
// the logon has named the caller.
struct DoorState {
    bool ready = false;
    int node = 0;
    std::string name; // CP437
    int minutesLeft = 0;
};

struct Host {
    Clock* clock = nullptr;
    Terminal* terminal = nullptr;
    Indicators* indicators = nullptr;
    Speaker* speaker = nullptr;
    Shell* shell = nullptr;
    Files* files = nullptr;
    std::array<Line*, 4> lines{}; // COM1..COM4; nullptr: nothing wired
    DosProfile dos;
    std::vector<std::string> commandLine; // the DOS arguments, host options removed
    // The DOS environment (names upper case) of a host that keeps one as a
    // table; see environmentValue.
    std::map<std::string, std::string> environment;
    std::string programPath = "KESTREL.EXE";
    int startRows = 25;
    // The sysop asked for the terminal as the local screen (--console=tty):
    // the local keys there are the sysop's, child programs may run on it.
    bool consoleRequested = false;
    // The sysop said the callers use today's terminals (--charset=utf8),
    // where a form feed is only a line feed: an ANSI caller's screen is
    // cleared with the ANSI sequence instead.
    bool callerClearedByAnsi = false;
    // The door's state, asked when somebody looks (set by the door through
    // pc::tellDoorState); empty: nothing to tell yet.
    std::function<DoorState()> doorState;
    // The screen the last local key came from is one a child program (the
    // shell) may run on: the terminal the sysop asked for, or a sysop's own
    // viewer. A terminal that merely happened to be there is not.
    virtual bool shellScreenTrusted() { return consoleRequested; }
    // A variable of the DOS environment by its upper-case name; empty when
    // unset. The default reads `environment`.
    virtual std::string environmentValue(const std::string& name) const {
        auto it = environment.find(name);
        return it == environment.end() ? std::string() : it->second;
    }
    // Chooses the sysop's screen before anything is drawn, from what is known
    // at start: `facts.kitLogon` as the switches and the configuration give
    // it (the drop file is not read yet). The first call decides; until then
    // nothing is drawn and no local key is read. The default has nothing to
    // choose.
    virtual void chooseScreen(const SessionFacts& /*facts*/) {}
    // Settles the caller's line, once: for a session the kit logs on itself
    // before its logon, else after the drop file has been read; always before
    // the port is opened. The first call decides; a screen not chosen yet is
    // chosen here. The default keeps the wiring made at start.
    virtual Settlement settle(const SessionFacts& /*facts*/) {
        Settlement s;
        for (Line* l : lines)
            s.liveLine = s.liveLine || l != nullptr;
        return s;
    }
    // A line for the log a board keeps of the door's standard error (an
    // error the local screen showed before an early end), in code page 437.
    virtual void report(const std::string& /*text*/) {}
    // Text for standard output (a help text asked for without a terminal),
    // in code page 437.
    virtual void print(const std::string& /*text*/) {}
    // Ends the process. The scripted host unwinds to the test runner instead.
    [[noreturn]] virtual void exitProcess(int code) = 0;
    virtual ~Host() = default;
};

namespace detail {
extern Host* activeHost;
[[noreturn]] void noHostInstalled();
[[noreturn]] void noFilesInstalled();
} // namespace detail

// The host the PC runs on; installed once by main() or by the test fixture.
// Inline: the serial path asks for it with every byte.
inline Host& current() {
    if (detail::activeHost == nullptr) detail::noHostInstalled();
    return *detail::activeHost;
}
void install(Host* host);
bool installed();

} // namespace kestrel::host
