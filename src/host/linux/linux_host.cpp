#include "host/linux/linux_host.h"

#include "host/linux/clock.h"
#include "host/linux/files.h"
#include "host/linux/indicators.h"
#include "host/linux/lines.h"
#include "host/linux/monitor.h"
#include "host/linux/options.h"
#include "host/linux/poller.h"
#include "host/linux/shell.h"
#include "host/linux/signals.h"
#include "host/linux/speaker.h"
#include "host/linux/sysop_dir.h"
#include "host/linux/terminal.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <unistd.h>

extern char** environ;

namespace kestrel::host::linuxhost {

namespace {

// How long the end of the program waits for the caller line to take the
// output still queued.
constexpr std::uint32_t lineFinishMs = 5000;
constexpr std::uint32_t signalFinishMs = 200;

struct LinuxHost final : Host {
    LinuxClock linuxClock;
    std::unique_ptr<Terminal> term;
    std::unique_ptr<Indicators> ind;
    std::unique_ptr<Speaker> spk;
    LinuxShell linuxShell;
    MonitoredShell monitoredShell;
    std::vector<std::unique_ptr<Line>> ownedLines;

    [[noreturn]] void exitProcess(int code) override {
        // What the door sent last (its closing lines) still reaches the caller.
        // After a signal the run must end within its deadline: what the
        // line takes at once goes, the rest is dropped.
        for (auto& l : ownedLines)
            l->finish(endRequested() ? signalFinishMs : lineFinishMs);
        if (terminal != nullptr) terminal->farewell();
        stopMonitor();
        restoreTerminalNow();
        // The speaker's sink finishes here: the console tone stops, a WAV
        // file is written out.
        if (speaker != nullptr) speaker->finish(linuxClock.monotonicMs());
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
};

void loadEnvironment(Host& h) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string name = entry.substr(0, eq);
        for (auto& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        h.environment.emplace(name, entry.substr(eq + 1));
    }
    // DOS programs find their command interpreter in COMSPEC; on Linux it is
    // the user's shell.
    if (h.environment.count("COMSPEC") == 0) {
        const char* shell = std::getenv("SHELL");
        h.environment["COMSPEC"] = (shell != nullptr && *shell != '\0') ? shell : "/bin/sh";
    }
}

} // namespace

std::optional<int> startHost(int argc, char** argv, std::function<void(int)> endProgram) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = parseOptions(args);
    const std::string name = argc > 0 ? argv[0] : "kestrel";
    if (!parsed.error.empty()) {
        std::cerr << "kestrel: " << parsed.error << "\n";
        return 2;
    }
    if (parsed.options.help) {
        std::cout << optionsHelp(name);
        return 0;
    }
    if (parsed.options.version) {
        std::cout << "Kestrel 1.00\n";
        return 0;
    }

    static LinuxHost h;
    h.clock = &h.linuxClock;
    h.term = makeTerminal(parsed.options.console);
    h.terminal = h.term.get();
    if (parsed.options.console == ConsoleMode::tty && !h.term->present()) {
        std::cerr << "kestrel: --console=tty: there is no terminal to use (standard input is not "
                     "a terminal and /dev/tty cannot be opened)\n";
        return 2;
    }
    // The door directory's private folder: the sysop's availability and the
    // monitor socket. A door directory the node cannot write to has neither.
    std::string monitorError;
    int sysopDir = openSysopDir(".", true, monitorError);
    h.ind = makeIndicators(parsed.options, *h.term, sysopDir);
    h.indicators = h.ind.get();
    h.spk = makeSpeaker(parsed.options, terminalFd());
    h.speaker = h.spk.get();
    h.linuxShell.terminal = h.term.get();
    h.monitoredShell.local = &h.linuxShell;
    h.shell = &h.monitoredShell;
    h.files = &linuxFiles();
    if (sysopDir >= 0 && !startMonitor(sysopDir, h.indicators, monitorError))
        std::cerr << "kestrel: no monitor for kestrel-sysop: " << monitorError << "\n";
    h.term = monitoredTerminal(std::move(h.term));
    h.terminal = h.term.get();
    h.commandLine = parsed.options.dosArguments;
    h.programPath = name;
    loadEnvironment(h);
    std::string lineError;
    if (!wireLines(h, parsed.options, h.ownedLines, lineError)) {
        std::cerr << "kestrel: " << lineError << "\n";
        return 2;
    }
    install(&h);

    installSignalHandlers(restoreTerminalNow);
    onTerminate = std::move(endProgram);
    // A hang-up drops the carrier of every caller line, and the door ends on
    // that; with no caller line at all nothing would notice, so it ends here.
    onHangUp = [] {
        const auto& lines = current().lines;
        if (std::all_of(lines.begin(), lines.end(), [](Line* l) { return l == nullptr; }) &&
            onTerminate)
            onTerminate(SIGHUP);
    };
    return std::nullopt;
}

} // namespace kestrel::host::linuxhost
