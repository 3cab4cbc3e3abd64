#include "host/codec/options.h"

#include <string_view>

namespace kestrel::host::codec {

namespace {

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

LineWiring Options::lineFor(int index) const {
    const auto& own = com.at(static_cast<std::size_t>(index));
    return own ? *own : line;
}

bool parseLineWiring(const std::string& value, LineWiring& wiring) {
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
        auto colon = rest.rfind(':');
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
        if (host.empty()) return false;
        wiring.kind = LineKind::tcp;
        wiring.path = host;
        wiring.port = port;
        return true;
    }
    if (startsWith(value, "tty:") && value.size() > 4) {
        wiring.kind = LineKind::tty;
        wiring.path = value.substr(4);
        return true;
    }
    return false;
}

namespace {

// A value as an option's setter gets it: the option's name as given (--com2),
// the value, and which of its words it is (-1: none), with the rest of the
// value after a word's prefix (file: of file:PATH).
struct Value {
    const std::string& name;
    const std::string& value;
    int word = -1;
    std::string rest;
};

// One host option: its names, the words it takes, what it sets and its text
// in --help. From these come the parser, the error for a value it does not
// take and the --help text. A word ending in PATH takes the rest of the value
// as a path (file:PATH); "--com" stands for --com1 to --com4.
struct OptionRow {
    std::string_view name;
    std::string_view alias; // another name of an option without a value (-h), or empty
    std::string_view words; // the values it takes ("auto|tty|none"); empty: it takes none
    std::string_view label; // the --help column, when not NAME, ALIAS or NAME=WORDS
    bool (*set)(Options& o, const Value& v); // false: not a value it takes
    std::string_view help;                   // its --help text, a line per '\n'
};

bool setLine(LineWiring& wiring, const Value& v) {
    LineWiring parsed;
    if (!parseLineWiring(v.value, parsed)) return false;
    wiring = parsed;
    return true;
}

constexpr OptionRow optionRows[] = {
    {"--help", "-h", "", "",
     [](Options& o, const Value&) {
         o.help = true;
         return true;
     },
     "show this text and exit"},
    {"--version", "", "", "",
     [](Options& o, const Value&) {
         o.version = true;
         return true;
     },
     "show the version and exit"},
    {"--console", "", "auto|tty|none", "",
     [](Options& o, const Value& v) {
         constexpr ConsoleMode modes[] = {ConsoleMode::automatic, ConsoleMode::tty,
                                          ConsoleMode::none};
         if (v.word < 0) return false;
         o.console = modes[v.word];
         return true;
     },
     "the sysop's local screen: auto follows the rule above;\n"
     "tty: the terminal (standard input's or the controlling\n"
     "one) whatever the session, never taken as a line; none.\n"
     "On the terminal, F12 toggles Scroll Lock (it is not\n"
     "passed to the door); ESC followed by a key or a key\n"
     "with the meta bit is ALT with that key"},
    {"--scroll-lock", "", "auto|on|off|file:PATH", "",
     [](Options& o, const Value& v) {
         constexpr ScrollLockMode modes[] = {ScrollLockMode::automatic, ScrollLockMode::on,
                                             ScrollLockMode::off, ScrollLockMode::file};
         if (v.word < 0) return false;
         o.scrollLock = modes[v.word];
         if (o.scrollLock == ScrollLockMode::file) o.scrollLockFile = v.rest;
         return true;
     },
     "where the sysop's availability comes from: always on,\n"
     "always off, on while PATH exists; auto reads what\n"
     "kestrel-sysop on/off set, then the Linux console's\n"
     "Scroll Lock flag, then a keyboard LED in\n"
     "/sys/class/leds, then the F12 key of the local terminal"},
    {"--line", "", "auto|stdio|fd:N|tty:PATH|tcp:HOST:PORT|none", "",
     [](Options& o, const Value& v) { return setLine(o.line, v); },
     "what the PC's serial ports COM1-COM4 are wired to:\n"
     "standard input and output (a terminal made raw), an\n"
     "inherited descriptor N (a socket or tty from the BBS),\n"
     "a serial device (raw, carrier from DCD), a TCP\n"
     "connection to a BBS's local port (5 s to connect), or\n"
     "nothing; auto follows the rule above"},
    {"--com", "", "auto|stdio|fd:N|tty:PATH|tcp:HOST:PORT|none", "--com1=... --com4=...",
     [](Options& o, const Value& v) {
         LineWiring wiring;
         if (!setLine(wiring, v)) return false;
         o.com.at(static_cast<std::size_t>(v.name[5] - '1')) = wiring;
         return true;
     },
     "the same for one port, over --line"},
    {"--telnet", "", "auto|on|off", "",
     [](Options& o, const Value& v) {
         constexpr TelnetMode modes[] = {TelnetMode::automatic, TelnetMode::on, TelnetMode::off};
         if (v.word < 0) return false;
         o.telnet = modes[v.word];
         return true;
     },
     "telnet on the caller's line; auto: on for a TCP peer\n"
     "that is not a loopback address, and from the peer's\n"
     "first telnet command on any socket; never for tcp:"},
    {"--charset", "", "cp437|utf8", "",
     [](Options& o, const Value& v) {
         constexpr Charset sets[] = {Charset::cp437, Charset::utf8};
         if (v.word < 0) return false;
         o.charset = sets[v.word];
         return true;
     },
     "the caller's terminal: code page 437 (the default) or\n"
     "UTF-8 (the door's text is converted both ways)"},
    {"--speaker", "", "auto|none|wav:PATH", "",
     [](Options& o, const Value& v) {
         constexpr SpeakerMode modes[] = {SpeakerMode::automatic, SpeakerMode::none,
                                          SpeakerMode::wav};
         if (v.word < 0) return false;
         o.speaker = modes[v.word];
         if (o.speaker == SpeakerMode::wav) o.speakerFile = v.rest;
         return true;
     },
     "where the PC speaker's tones (ANSI music) go: auto\n"
     "sounds them on the Linux console when the local\n"
     "terminal is a virtual console, otherwise nowhere;\n"
     "wav:PATH writes them to a WAV file when the door ends"},
};

std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t end = text.find(at, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// Which of `words` the value is: the word itself, or a word's prefix before
// PATH followed by a path (the rest); -1 for none.
int wordOf(std::string_view words, const std::string& value, std::string& rest) {
    std::vector<std::string_view> list = split(words, '|');
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string_view w = list[i];
        if (w.ends_with("PATH")) {
            std::string_view prefix = w.substr(0, w.size() - 4);
            if (value.size() > prefix.size() && value.starts_with(prefix)) {
                rest = value.substr(prefix.size());
                return static_cast<int>(i);
            }
        } else if (value == w) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// "auto, tty or none" of "auto|tty|none".
std::string wordsInProse(std::string_view words) {
    std::vector<std::string_view> list = split(words, '|');
    std::string prose;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) prose += i + 1 == list.size() ? " or " : ", ";
        prose += list[i];
    }
    return prose;
}

bool isName(const OptionRow& row, const std::string& name) {
    if (row.name == "--com")
        return name.size() == 6 && startsWith(name, "--com") && name[5] >= '1' && name[5] <= '4';
    return name == row.name || (!row.alias.empty() && name == row.alias);
}

bool isAlias(const std::string& arg) {
    for (const OptionRow& row : optionRows)
        if (!row.alias.empty() && arg == row.alias) return true;
    return false;
}

std::string labelOf(const OptionRow& row) {
    if (!row.label.empty()) return std::string(row.label);
    std::string label(row.name);
    if (!row.alias.empty()) label += ", " + std::string(row.alias);
    if (!row.words.empty()) label += "=" + std::string(row.words);
    return label;
}

} // namespace

ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    for (const std::string& a : args) {
        if (!startsWith(a, "--") && !isAlias(a)) {
            o.dosArguments.push_back(a);
            continue;
        }
        std::string name = a, value;
        bool hasValue = false;
        if (auto eq = a.find('='); eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        const OptionRow* row = nullptr;
        for (const OptionRow& candidate : optionRows)
            if (isName(candidate, name) && (hasValue ? !candidate.words.empty() : true))
                row = &candidate;
        std::string error;
        if (row == nullptr) {
            error = "unknown option '" + a + "' (see --help)";
        } else {
            Value v{name, value, -1, {}};
            if (!row->words.empty()) v.word = wordOf(row->words, value, v.rest);
            if (!row->set(o, v))
                error = name + " takes " + wordsInProse(row->words) + ", not '" + value + "'";
        }
        if (!error.empty() && r.error.empty()) r.error = error;
    }
    return r;
}

std::string optionsHelp(const std::string& programName) {
    // The column where an option's text starts.
    constexpr std::size_t textColumn = 25;
    const std::string indent(textColumn, ' ');
    std::string help =
        "Usage: " + programName +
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
        "Host options:\n";
    for (const OptionRow& row : optionRows) {
        std::string label = "  " + labelOf(row);
        // A label that leaves less than two spaces before the text stands
        // on a line of its own.
        if (label.size() + 2 <= textColumn)
            help += label + std::string(textColumn - label.size(), ' ');
        else
            help += label + "\n" + indent;
        std::vector<std::string_view> lines = split(row.help, '\n');
        for (std::size_t i = 0; i < lines.size(); ++i)
            help += (i == 0 ? "" : indent) + std::string(lines[i]) + "\n";
    }
    return help;
}

} // namespace kestrel::host::codec
