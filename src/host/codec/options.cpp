/*
 * Sorts the command line into host options and door arguments, checks the host options' values and
 * supplies the help text. parseOptions walks the arguments once, in order, so a repeated option
 * overwrites the earlier one. The first error is kept while the walk goes on, so the options count
 * only when `error` is empty. Serial port values, for all ports or for one, go through
 * parseLineWiring, and lineFor later picks the one that applies to a port. Nothing is opened here:
 * descriptors, paths and hosts are checked for their form alone.
 */
#include "host/codec/options.h"

namespace kestrel::host::codec {

namespace {

// A string shorter than the prefix compares unequal, so no length check is needed before the call.
bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// `index` counts from 0, so COM1 is 0; `at` throws for one out of range. A port given "auto" by
// its own option still counts as set and hides --line.
LineWiring Options::lineFor(int index) const {
    const auto& own = com.at(static_cast<std::size_t>(index));
    return own ? *own : line;
}

bool parseLineWiring(const std::string& value, LineWiring& wiring) {
    // Clears what an earlier value left behind. The fields are filled only once a value has passed
    // its checks, so after a false return `wiring` holds the defaults, which are also what "auto"
    // means.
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
    // At most nine digits may follow "fd:", so the number stays below 1000000000 and fits an int.
    // An empty number is refused here, a sign in the loop.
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
        // The last colon separates the port, as an IPv6 address has colons of its own:
        // "[::1]:2323" splits at index 5 into "[::1]" and 2323.
        auto colon = rest.rfind(':');
        // Refuses a missing colon, an empty host, an empty port and a port of more than five
        // digits: the colon and five digits make 6. The sum below therefore stays at or under
        // 99999 before its range is checked.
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
        // The brackets only set an IPv6 address apart from the port, so "[::1]" is stored as
        // "::1". "[]" becomes empty and is refused next.
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        if (host.empty()) return false;
        wiring.kind = LineKind::tcp;
        // `path` holds the host for a TCP line and the device for a tty, so it is to be read
        // together with `kind`.
        wiring.path = host;
        wiring.port = port;
        return true;
    }
    if (startsWith(value, "tty:") && value.size() > 4) {
        wiring.kind = LineKind::tty;
        wiring.path = value.substr(4);
        return true;
    }
    // An empty value ends here too, so an option given without "=" is reported like a wrong value.
    return false;
}

ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    for (const std::string& a : args) {
        // A single dash other than "-h" belongs to the door, as does "-h=1". A bare "--" counts as
        // a host option and ends as an unknown one.
        if (!startsWith(a, "--") && a != "-h") {
            o.dosArguments.push_back(a);
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        // Split at the first "=", so a value may contain more of them: "--speaker=wav:a=b.wav"
        // names the file "a=b.wav".
        if (auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        // Only the first complaint is kept. Later arguments are still read, so a --help after a
        // mistake is seen as well.
        auto bad = [&](const std::string& why) {
            if (r.error.empty()) r.error = why;
        };
        // `hasValue` tells "--help" from "--help=": the second has an empty value too, but falls
        // through to the unknown options.
        if ((name == "--help" || name == "-h") && !hasValue) {
            o.help = true;
        } else if (name == "--version" && !hasValue) {
            o.version = true;
        } else if (name == "--console") {
            // A missing value is the empty string, which matches no choice and so gets the message
            // below; the same holds for the other options that take a value.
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
                o.scrollLock = ScrollLockMode::file;
                // A later --scroll-lock=on changes the mode but leaves this path in place, so it
                // has a meaning only while the mode is `file`.
                o.scrollLockFile = value.substr(5);
            } else {
                bad("--scroll-lock takes auto, on, off or file:PATH, not '" + value + "'");
            }
        } else if (name == "--line") {
            // Parsed straight into the options, so a bad value also puts an earlier --line back to
            // the defaults; the error is set in that case.
            if (!parseLineWiring(value, o.line))
                bad("--line takes auto, stdio, fd:N, tty:PATH, tcp:HOST:PORT or none, not '" +
                    value + "'");
        } else if (name.size() == 6 && startsWith(name, "--com") && name[5] >= '1' &&
                   name[5] <= '4') {
            // Parsed into a local first, so a bad value leaves the port as it was. The name is
            // exactly six characters long with a digit from 1 to 4 at its end: "--com3" sets entry
            // 2, and "--com5" is an unknown option.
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
                // As with the Scroll Lock file, the path counts only in this mode, and "wav:" with
                // nothing behind it is refused.
                o.speaker = SpeakerMode::wav;
                o.speakerFile = value.substr(4);
            } else {
                bad("--speaker takes auto, none or wav:PATH, not '" + value + "'");
            }
        } else {
            // Quotes the whole argument with its value, as the user typed it.
            bad("unknown option '" + a + "' (see --help)");
        }
    }
    return r;
}

std::string optionsHelp(const std::string& programName) {
    // The literals after the program name join into one, so each line needs its own "\n". The
    // option names, choices and defaults are written out by hand here and again in the messages of
    // parseOptions, so a new choice has to be added in each place.
    return "Usage: " + programName +
           " [host options] [door arguments]\n"
           "\n"
           "Kestrel tells a caller whether the sysop is available for chat.\n"
           "Arguments that do not start with -- are the door's own (/L, /M, /S, /Nn,\n"
           "/Ppath, /Bn, or ? for the hot-key help) and are passed on unchanged.\n"
           "\n"
           "Who is on which descriptor (no host option needed):\n"
           "  standard input and output a pty (forkpty, node-pty), cooked or raw:\n"
           "      the caller's line, raw for the run and given back as it was;\n"
           "      no local screen\n"
           "  standard input and output a socket or a pipe pair: the caller's line;\n"
           "      no local screen (a terminal inherited from the BBS is left alone)\n"
           "  DOOR32.SYS line 2 names an open socket or tty: that is the caller's line\n"
           "  standard input on /dev/null or closed: the one connected socket inherited\n"
           "      above descriptor 2 is the caller's line; none or several: exit code 2\n"
           "  a local logon (BBSTYPE LOCAL or SYSOP, /L, /S, /M) from a terminal:\n"
           "      no caller; the terminal is the local screen\n"
           "  --line=fd:N, tty:PATH or tcp:HOST:PORT given from a terminal: that is the\n"
           "      caller's line and the terminal the local screen, unless they are one\n"
           "      device (then the caller's line only)\n"
           "A byte from the caller's line is never a local key, and ALT-D (the shell)\n"
           "runs only for a local logon or with --console=tty.\n"
           "\n"
           "Host options:\n"
           "  --help, -h             show this text and exit\n"
           "  --version              show the version and exit\n"
           "  --console=auto|tty|none\n"
           "                         the sysop's local screen: auto follows the rule above;\n"
           "                         tty: the terminal (standard input's or the controlling\n"
           "                         one) whatever the session, never taken as a line; none.\n"
           "                         On the terminal, F12 toggles Scroll Lock (it is not\n"
           "                         passed to the door); ESC followed by a key or a key\n"
           "                         with the meta bit is ALT with that key\n"
           "  --scroll-lock=auto|on|off|file:PATH\n"
           "                         where the sysop's availability comes from: always on,\n"
           "                         always off, on while PATH exists; auto reads what\n"
           "                         kestrel-sysop on/off set, then the Linux console's\n"
           "                         Scroll Lock flag, then a keyboard LED in\n"
           "                         /sys/class/leds, then the F12 key of the local terminal\n"
           "  --line=auto|stdio|fd:N|tty:PATH|tcp:HOST:PORT|none\n"
           "                         what the PC's serial ports COM1-COM4 are wired to:\n"
           "                         standard input and output (a terminal made raw), an\n"
           "                         inherited descriptor N (a socket or tty from the BBS),\n"
           "                         a serial device (raw, carrier from DCD), a TCP\n"
           "                         connection to a BBS's local port (5 s to connect), or\n"
           "                         nothing; auto follows the rule above\n"
           "  --com1=... --com4=...  the same for one port, over --line\n"
           "  --telnet=auto|on|off   telnet on the caller's line; auto: on for a TCP peer\n"
           "                         that is not a loopback address, and from the peer's\n"
           "                         first telnet command on any socket; never for tcp:\n"
           "  --charset=cp437|utf8   the caller's terminal: code page 437 (the default) or\n"
           "                         UTF-8 (the door's text is converted both ways)\n"
           "  --speaker=auto|none|wav:PATH\n"
           "                         where the PC speaker's tones (ANSI music) go: auto\n"
           "                         sounds them on the Linux console when the local\n"
           "                         terminal is a virtual console, otherwise nowhere;\n"
           "                         wav:PATH writes them to a WAV file when the door ends\n";
}

} // namespace kestrel::host::codec
