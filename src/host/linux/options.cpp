#include "host/linux/options.h"

namespace kestrel::host {

namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
    // compare() clips the range to the length of `s`, so a string shorter than the prefix simply
    // compares unequal.
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

LineWiring Options::lineFor(int index) const {
    // An index outside 0..3 throws std::out_of_range. A port set to auto still counts as given:
    // with --line=stdio --com2=auto, index 1 yields automatic, not stdio.
    const auto& own = com.at(static_cast<std::size_t>(index));
    return own ? *own : line;
}

bool parseLineWiring(const std::string& value, LineWiring& wiring) {
    // Reset first, so "auto" needs no more work and fields from an earlier value cannot linger.
    // When parsing fails the caller is left with the default wiring, not the previous one.
    wiring = LineWiring{};
    if (value == "auto") return true;
    if (value == "stdio") {
        wiring.kind = LineKind::stdio;
        return true;
    }
    if (value == "none") {
        wiring.kind = LineKind::none;
        return true;
    }
    // Twelve characters in total leave at most nine digits, so the largest number, 999999999,
    // still fits an int.
    if (startsWith(value, "fd:") && value.size() > 3 && value.size() <= 12) {
        int fd = 0;
        for (std::size_t i = 3; i < value.size(); ++i) {
            if (value[i] < '0' || value[i] > '9') return false;
            fd = fd * 10 + (value[i] - '0');
        }
        wiring.kind = LineKind::fd;
        wiring.fd = fd;
        return true;
    }
    if (startsWith(value, "tcp:")) {
        std::string rest = value.substr(4);
        // The last colon splits host from port, because an IPv6 host has colons of its own. For
        // tcp:[::1]:2323 `rest` is "[::1]:2323", the split is at 5, the port is 2323 and the host
        // becomes ::1 once its brackets are off.
        auto colon = rest.rfind(':');
        // Host and port must both be present. The length limit counts the colon itself, so the
        // port has at most five digits: 99999 is still read and then fails the range check, while
        // 000080 is refused here.
        if (colon == std::string::npos || colon == 0 || colon + 1 == rest.size() ||
            rest.size() - colon > 6)
            return false;
        std::string host = rest.substr(0, colon);
        int port = 0;
        for (std::size_t i = colon + 1; i < rest.size(); ++i) {
            if (rest[i] < '0' || rest[i] > '9') return false;
            port = port * 10 + (rest[i] - '0');
        }
        if (port < 1 || port > 65535) return false;
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        // Checked after the brackets are removed, since "[]" passes the earlier test and only now
        // turns out empty.
        if (host.empty()) return false;
        wiring.kind = LineKind::tcp;
        wiring.path = host;
        wiring.port = port;
        return true;
    }
    // The path is taken as written; whether it names a usable device is not checked here.
    if (startsWith(value, "tty:") && value.size() > 4) {
        wiring.kind = LineKind::tty;
        wiring.path = value.substr(4);
        return true;
    }
    // Known prefixes with nothing after them, such as "fd:" or "tty:", end up here as well.
    return false;
}

// Reports problems only through `error` and never exits or prints. When an option is repeated, the
// last valid setting wins.
ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    for (const std::string& a : args) {
        if (!startsWith(a, "--") && a != "-h") {
            // Door arguments keep their order and may stand between host options. Only an exact -h
            // is the host's among single-dash arguments, so -hx lands here.
            o.dosArguments.push_back(a);
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        // Split at the first equals sign, so a value may contain more of them:
        // --speaker=wav:a=b.wav gives the value "wav:a=b.wav".
        if (auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        // Keeps the first complaint; later ones are dropped, though the remaining arguments are
        // still parsed.
        auto bad = [&](const std::string& why) {
            if (r.error.empty()) r.error = why;
        };
        // With a value attached, as in --help=x, neither this branch nor the version one matches,
        // and the argument is reported as unknown.
        if ((name == "--help" || name == "-h") && !hasValue) {
            o.help = true;
        } else if (name == "--version" && !hasValue) {
            o.version = true;
        } else if (name == "--console") {
            // A missing value arrives as an empty string, matches none of the choices and is
            // refused, here and in the other options that take one.
            if (value == "auto")
                o.console = ConsoleMode::automatic;
            else if (value == "tty")
                o.console = ConsoleMode::tty;
            else if (value == "none")
                o.console = ConsoleMode::none;
            else
                bad("--console takes auto, tty or none, not '" + value + "'");
        } else if (name == "--scroll-lock") {
            if (value == "auto")
                o.scrollLock = ScrollLockMode::automatic;
            else if (value == "on")
                o.scrollLock = ScrollLockMode::on;
            else if (value == "off")
                o.scrollLock = ScrollLockMode::off;
            else if (startsWith(value, "file:") && value.size() > 5) {
                // A later --scroll-lock=on changes the mode but leaves this path set, so the path
                // has meaning only together with the file mode.
                o.scrollLock = ScrollLockMode::file;
                o.scrollLockFile = value.substr(5);
            } else {
                bad("--scroll-lock takes auto, on, off or file:PATH, not '" + value + "'");
            }
        } else if (name == "--line") {
            // A refused value has already reset o.line to automatic, so the wiring must not be
            // used without looking at the error.
            if (!parseLineWiring(value, o.line))
                bad("--line takes auto, stdio, fd:N, tty:PATH, tcp:HOST:PORT or none, not '" +
                    value + "'");
        } else if (name.size() == 6 && startsWith(name, "--com") && name[5] >= '1' &&
                   name[5] <= '4') {
            // Parsed into a local first, so a refused value leaves the port as it was: unset, or
            // wired by an earlier option. The digit gives the index, --com3 being '3' - '1' = 2.
            LineWiring wiring;
            if (parseLineWiring(value, wiring))
                o.com.at(static_cast<std::size_t>(name[5] - '1')) = wiring;
            else
                bad(name + " takes auto, stdio, fd:N, tty:PATH, tcp:HOST:PORT or none, not '" +
                    value + "'");
        } else if (name == "--telnet") {
            if (value == "auto")
                o.telnet = TelnetMode::automatic;
            else if (value == "on")
                o.telnet = TelnetMode::on;
            else if (value == "off")
                o.telnet = TelnetMode::off;
            else
                bad("--telnet takes auto, on or off, not '" + value + "'");
        } else if (name == "--charset") {
            // Unlike the neighbouring options there is no auto here; leaving the option out means
            // cp437.
            if (value == "cp437")
                o.charset = Charset::cp437;
            else if (value == "utf8")
                o.charset = Charset::utf8;
            else
                bad("--charset takes cp437 or utf8, not '" + value + "'");
        } else if (name == "--speaker") {
            if (value == "auto")
                o.speaker = SpeakerMode::automatic;
            else if (value == "none")
                o.speaker = SpeakerMode::none;
            else if (startsWith(value, "wav:") && value.size() > 4) {
                // The length test before this guarantees a path of at least one character after
                // "wav:".
                o.speaker = SpeakerMode::wav;
                o.speakerFile = value.substr(4);
            } else {
                bad("--speaker takes auto, none or wav:PATH, not '" + value + "'");
            }
        } else {
            // Quotes the whole argument, value included, so the user sees exactly what was typed.
            // A bare "--" also ends here, as it does not mark the end of the host options.
            bad("unknown option '" + a + "' (see --help)");
        }
    }
    // The options are returned even when an error is set, holding whatever was understood, so
    // callers must look at `error` first.
    return r;
}

std::string optionsHelp(const std::string& programName) {
    return "Usage: " + programName +
           " [host options] [door arguments]\n"
           "\n"
           "Kestrel tells a caller whether the sysop is available for chat.\n"
           "Arguments that do not start with -- are the door's own (/L, /M, /S, /Nn,\n"
           "/Ppath, /Bn, or ? for the hot-key help) and are passed on unchanged.\n"
           "\n"
           "Host options:\n"
           "  --help                 show this text and exit\n"
           "  --version              show the version and exit\n"
           "  --console=auto|tty|none\n"
           "                         the sysop's local screen: the controlling terminal\n"
           "                         (auto: when there is one; tty: it must be there), or\n"
           "                         none. On the terminal, F12 toggles Scroll Lock (it is\n"
           "                         not passed to the door); ESC followed by a key or a key\n"
           "                         with the meta bit is ALT with that key\n"
           "  --scroll-lock=auto|on|off|file:PATH\n"
           "                         where the sysop's availability comes from: always on,\n"
           "                         always off, on while PATH exists; auto reads the Linux\n"
           "                         console's Scroll Lock LED, then a keyboard LED in\n"
           "                         /sys/class/leds, then the F12 key of the local terminal\n"
           "  --line=auto|stdio|fd:N|tty:PATH|none\n"
           "                         what the PC's serial ports COM1-COM4 are wired to:\n"
           "                         standard input and output, an inherited descriptor N\n"
           "                         (a socket or tty from the BBS), a serial device (raw,\n"
           "                         carrier from DCD), or nothing; auto is standard input\n"
           "                         and output when they are not a terminal, else none\n"
           "  --com1=... --com4=...  the same for one port, over --line\n"
           "  --telnet=auto|on|off   telnet on the caller line; auto: only on a TCP socket\n"
           "  --speaker=auto|none|wav:PATH\n"
           "                         where the PC speaker's tones (ANSI music) go: auto\n"
           "                         sounds them on the Linux console when the local\n"
           "                         terminal is a virtual console, otherwise nowhere;\n"
           "                         wav:PATH writes them to a WAV file when the door ends\n";
}

} // namespace kestrel::host
