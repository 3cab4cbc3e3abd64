#include "host/node/linux_host.h"

#include "host/codec/glyphs.h"
#include "host/codec/options.h"
#include "host/linux/clock.h"
#include "host/linux/files.h"
#include "host/linux/indicators.h"
#include "host/linux/launch.h"
#include "host/linux/lines.h"
#include "host/linux/poller.h"
#include "host/linux/shell.h"
#include "host/linux/signals.h"
#include "host/linux/speaker.h"
#include "host/linux/stderr_report.h"
#include "host/linux/terminal.h"
#include "host/linux/tty_modes.h"
#include "host/monitor/availability.h"
#include "host/monitor/monitor.h"
#include "host/monitor/sysop_dir.h"
#include "host/start.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace kestrel::host::node {

// The node's host is put together here from the three rooms under it.
using namespace codec;
using namespace linuxhost;
using namespace monitor;

namespace {

// How long the end of the program waits for the caller line to take the
// output still queued.
constexpr std::uint32_t lineFinishMs = 5000;
constexpr std::uint32_t signalFinishMs = 200;

// The sysop's screen as the door sees it: nothing until the launch rule has
// chosen, then the terminal or nothing. Indicators and the shell hold this
// one, so the choice reaches them too.
struct ChosenTerminal final : Terminal {
    std::unique_ptr<Terminal> inner = makeTerminal(ConsoleMode::none);
    bool present() const override { return inner->present(); }
    std::optional<std::uint16_t> readKey() override { return inner->readKey(); }
    void show(const std::uint8_t* video, int rows, const CursorState& cursor, bool force) override {
        inner->show(video, rows, cursor, force);
    }
    void bell() override { inner->bell(); }
    void suspend() override { inner->suspend(); }
    void resume() override { inner->resume(); }
    bool scrollToggle() const override { return inner->scrollToggle(); }
    void farewell() override { inner->farewell(); }
    std::optional<std::uint64_t> redrawDueMs() const override { return inner->redrawDueMs(); }
};

void restoreEverything() {
    restoreTerminalNow();
    restoreTtyModes();
}

struct LinuxHost final : Host {
    // The process's environment, read where the door asks for a name: a copy
    // made at start would hold every variable on the heap of every node for
    // the few names a door reads. The first of names equal in upper case
    // wins. DOS programs find their command interpreter in COMSPEC; on Linux
    // it is the user's shell.
    std::string environmentValue(const std::string& name) const override {
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (eq == nullptr || eq == *e || static_cast<std::size_t>(eq - *e) != name.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; same && i < name.size(); ++i) {
                char c = (*e)[i];
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                same = c == name[i];
            }
            if (same) return eq + 1;
        }
        if (name == "COMSPEC") {
            const char* userShell = std::getenv("SHELL");
            return (userShell != nullptr && *userShell != '\0') ? userShell : "/bin/sh";
        }
        return {};
    }
    LinuxClock linuxClock;
    // The chosen terminal, owned by the monitored one that wraps it for the
    // viewers; `chosen()` reaches it to set what it is.
    std::unique_ptr<Terminal> term = std::make_unique<ChosenTerminal>();
    ChosenTerminal* chosenTerminal = static_cast<ChosenTerminal*>(term.get());
    ChosenTerminal& chosen() { return *chosenTerminal; }
    std::unique_ptr<Indicators> ind;
    // The sysop's availability as this node reads it (Scroll Lock).
    AvailabilityWatch availability;
    std::unique_ptr<Speaker> spk;
    LinuxShell linuxShell;
    MonitoredShell monitoredShell;
    std::vector<std::unique_ptr<Line>> ownedLines;
    Options options;
    StartDescriptors start;
    DeviceId namedLineDevice; // the device of a line named by an option
    bool settled = false;
    Settlement answer;
    bool screenChosen = false;
    Screen screen = Screen::none;

    void chooseScreen(const SessionFacts& facts) override {
        if (screenChosen) return;
        screenChosen = true;
        std::string note;
        screen = linuxhost::chooseScreen(options, start, facts.kitLogon, terminalCandidate(start),
                                         namedLineDevice, note);
        if (!note.empty()) report(note);
        if (screen == Screen::terminal && options.console != ConsoleMode::tty) {
            // The terminal taken early as a possible caller's line is the
            // sysop's after all: it gets its own mode back first.
            if (start.stdioTerminal) releaseTtyMode(0);
            chosen().inner = makeTerminal(ConsoleMode::tty);
            spk = makeSpeaker(options, terminalFd());
            speaker = spk.get();
        } else if (screen == Screen::none && options.console == ConsoleMode::tty) {
            chosen().inner = makeTerminal(ConsoleMode::none);
        }
    }

    Settlement settle(const SessionFacts& facts) override {
        if (settled) return answer;
        settled = true;
        chooseScreen(facts);
        bool handleUsable = usableHandle(start, facts.callerHandle);
        DeviceId terminalDevice = terminalCandidate(start);
        LaunchChoice choice =
            chooseLaunch(options, start, facts, handleUsable, terminalDevice, namedLineDevice);
        if (!choice.error.empty()) {
            answer.error = choice.error;
            return answer;
        }
        if (options.line.kind == LineKind::automatic) {
            SysStatus wired = wireLines(*this, options, choice.line, ownedLines);
            if (!wired) {
                answer.error = wired.error().text;
                return answer;
            }
        }
        for (Line* l : lines)
            answer.liveLine = answer.liveLine || l != nullptr;
        answer.noCaller = options.line.kind == LineKind::none && !answer.liveLine;
        return answer;
    }

    bool shellScreenTrusted() override { return consoleRequested || lastKeyFromViewer(); }

    void report(const std::string& text) override {
        std::string line;
        for (char c : text)
            line += glyphs::utf8Of(static_cast<std::uint8_t>(c));
        reportLine(line);
    }

    void print(const std::string& text) override {
        std::string out;
        for (char c : text)
            out += c == '\n' ? std::string("\n") : glyphs::utf8Of(static_cast<std::uint8_t>(c));
        std::fwrite(out.data(), 1, out.size(), stdout);
    }

    [[noreturn]] void exitProcess(int code) override {
        // What the door sent last (its closing lines) still reaches the caller.
        // After a signal the run must end within its deadline: what the
        // line takes at once goes, the rest is dropped.
        for (auto& l : ownedLines)
            l->finish(endRequested() ? signalFinishMs : lineFinishMs);
        if (terminal != nullptr) terminal->farewell();
        stopMonitor();
        restoreEverything();
        // The speaker's sink finishes here: the console tone stops, a WAV
        // file is written out.
        if (speaker != nullptr) speaker->finish(linuxClock.monotonicMs());
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
};

} // namespace

namespace {

// The command line read: an option error (2), --help or --version (0) end
// the program here.
std::optional<int> answerCommandLine(const ParseResult& parsed, const std::string& name) {
    if (!parsed.error.empty()) {
        reportLine(parsed.error);
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(optionsHelp(name).c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::fputs("Kestrel 1.00\n", stdout);
        return 0;
    }
    return std::nullopt;
}

// --console=tty: the terminal is taken at once, and must be there and be no
// caller's line.
std::optional<int> takeRequestedConsole(LinuxHost& h) {
    if (!h.consoleRequested) return std::nullopt;
    h.chosen().inner = makeTerminal(ConsoleMode::tty);
    if (!h.chosen().present()) {
        reportLine("--console=tty: there is no terminal to use (standard input is not a "
                   "terminal and /dev/tty cannot be opened)");
        return 2;
    }
    if (h.namedLineDevice.known && h.namedLineDevice == deviceOf(terminalFd())) {
        reportLine("the line named is the terminal --console=tty takes as the local screen");
        return 2;
    }
    return std::nullopt;
}

// The door directory's private folder: the sysop's availability and the
// monitor socket. A door directory the node cannot write to has neither. A
// help request is made by hand, often outside any door directory: nothing
// is made there for it. -1: no folder. The folder stays open for the whole
// run: the availability watch and the monitor use it to the end.
int openNodeFolder(const Options& options) {
    if (decideStart({options.dosArguments, std::nullopt}) == StartKind::helpRequest) return -1;
    auto sysopDir = openSysopDir(".", true);
    if (!sysopDir) {
        reportLine("no monitor for kestrel-sysop and no availability set with it: " +
                   sysopDir.error().text);
        return -1;
    }
    return sysopDir->release();
}

// The devices the door sees at once: the Scroll Lock source (the sysop's
// availability first), the speaker, the shell and the files.
void makeDevices(LinuxHost& h, int sysopDir) {
    h.availability.dirFd = sysopDir;
    h.ind = makeIndicators(h.options, h.chosen(),
                           [watch = &h.availability](std::uint64_t nowMs) -> std::optional<bool> {
                               switch (watch->current(nowMs)) {
                               case Availability::on: return true;
                               case Availability::off: return false;
                               case Availability::unset: break;
                               }
                               return std::nullopt;
                           });
    h.indicators = h.ind.get();
    h.spk = makeSpeaker(h.options, terminalFd());
    h.speaker = h.spk.get();
    h.linuxShell.terminal = &h.chosen();
    h.monitoredShell.local = &h.linuxShell;
    h.shell = &h.monitoredShell;
    h.files = &linuxFiles();
}

// The monitor in the folder, wrapped round the chosen terminal: viewers see
// and key what it does, whatever it becomes.
void startNodeMonitor(LinuxHost& h, int sysopDir) {
    if (sysopDir >= 0) {
        SysStatus started = startMonitor(sysopDir, h);
        if (!started) reportLine("no monitor for kestrel-sysop: " + started.error().text);
    }
    h.term = monitoredTerminal(std::move(h.term));
    h.terminal = h.term.get();
}

// Signals end the program through `endProgram`; a hang-up drops the carrier
// of every caller line, and the door ends on that; with no caller line at
// all nothing would notice, so it ends here.
void installEnds(std::function<void(int)> endProgram) {
    installSignalHandlers(restoreEverything);
    onTerminate = std::move(endProgram);
    onHangUp = [] {
        const auto& lines = current().lines;
        if (std::all_of(lines.begin(), lines.end(), [](Line* l) { return l == nullptr; }) &&
            onTerminate)
            onTerminate(SIGHUP);
    };
}

} // namespace

std::optional<int> startHost(int argc, char** argv, std::function<void(int)> endProgram) {
    // Before anything of the host's own is opened.
    StartDescriptors start = surveyDescriptors();
    std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = parseOptions(args);
    const std::string name = argc > 0 ? argv[0] : "kestrel";
    if (std::optional<int> code = answerCommandLine(parsed, name)) return code;

    static LinuxHost h;
    h.options = parsed.options;
    h.start = start;
    h.clock = &h.linuxClock;
    h.terminal = h.term.get();
    h.consoleRequested = parsed.options.console == ConsoleMode::tty;
    h.callerClearedByAnsi = parsed.options.charset == Charset::utf8;
    h.namedLineDevice = deviceOfLine(parsed.options.line);
    if (std::optional<int> code = takeRequestedConsole(h)) return code;
    int sysopDir = openNodeFolder(h.options);
    makeDevices(h, sysopDir);
    startNodeMonitor(h, sysopDir);
    h.commandLine = parsed.options.dosArguments;
    h.programPath = name;
    // A line named by an option is opened now: a wrong one ends the run
    // before the door starts. The launch rule wires the others once the
    // session is known.
    if (parsed.options.line.kind != LineKind::automatic) {
        SysStatus wired = wireLines(h, parsed.options, parsed.options.line, h.ownedLines);
        if (!wired) {
            reportLine(wired.error().text);
            return 2;
        }
    }
    holdPossibleLine(parsed.options, start);
    install(&h);
    installEnds(std::move(endProgram));
    return std::nullopt;
}

} // namespace kestrel::host::node
