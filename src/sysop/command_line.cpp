/*
 * Turns the program's arguments into one command with its settings, or into one error text, and
 * builds the --help text. Both jobs read the same two tables, so an option or command is described
 * in one place for the parser and the help. Options are applied as they are met, wherever they
 * stand among the arguments; the other words are collected and judged only after the whole list is
 * read. Nothing here prints or touches the disk: the caller gets a value and acts on it.
 */
#include "sysop/command_line.h"

#include <optional>
#include <string_view>

namespace kestrel::sysop {

namespace {

// At most three digits keep v at 999 or less before the range check, so "007" gives 7 and "256" is
// refused. Zero is refused too, which leaves node 0 in CommandLine free to mean that no number was
// given. `node` is written only on success.
bool nodeNumber(const std::string& s, int& node) {
    if (s.empty() || s.size() > 3) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 255) return false;
    node = v;
    return true;
}

// Nine digits at most: the largest value, 999999999, fits a 32-bit int, so the sum cannot
// overflow. A sign, a space or an empty text is refused, and `pid` then keeps its old value.
bool processNumber(const std::string& s, int& pid) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1) return false;
    pid = v;
    return true;
}

// One option: its short and long names, the value it takes (DIR: a path,
// given as the next argument, after = or straight after the short name),
// what it sets and its text in --help.
struct OptionRow {
    std::string_view shortName; // "-d", or empty
    std::string_view longName;  // "--dir", or empty
    std::string_view value;     // "DIR"; empty: it takes none
    std::string_view needs;     // what the error says is missing without the value
    // A plain function pointer: the rows' lambdas convert to it because they capture nothing.
    void (*set)(ParsedCommandLine& r, bool& help, bool& version, const std::string& value);
    std::string_view help;
};

constexpr OptionRow optionRows[] = {
    {"-d", "--dir", "DIR", "a door directory",
     [](ParsedCommandLine& r, bool&, bool&, const std::string& v) { r.line.doorDir = v; },
     "the door directory"},
    {"-f", "--force", "", "",
     [](ParsedCommandLine& r, bool&, bool&, const std::string&) { r.line.force = true; },
     "on/off/auto even where DIR has no KESTREL.CTL"},
    {"-h", "--help", "", "",
     [](ParsedCommandLine&, bool& help, bool&, const std::string&) { help = true; },
     "show this text and exit"},
    {"", "--version", "", "",
     [](ParsedCommandLine&, bool&, bool& version, const std::string&) { version = true; },
     "show the version and exit"},
};

// One command: its word, what it is, its --help label and text. attach
// takes a node number or pid:PID after it.
struct CommandRow {
    // Empty in a row that exists only for --help; the parser skips such a row.
    std::string_view word;
    Command command;
    std::string_view label; // the --help column; empty: the word
    std::string_view help;  // a line per '\n'
};

constexpr CommandRow commandRows[] = {
    {"on", Command::on, "", "the sysop is available: every node shows AVAIL"},
    {"off", Command::off, "", "the sysop is away: every node shows NOTAVAIL"},
    {"auto", Command::automatic, "",
     "nothing set: each node asks its console's Scroll Lock or F12\n"
     "(on, off and auto refuse a DIR with no KESTREL.CTL: --force)"},
    {"status", Command::status, "", "the availability and where it comes from"},
    {"list", Command::list, "",
     "the nodes running now: node, process number (PID), caller,\n"
     "time left, since when, viewers attached; a node that does not\n"
     "answer is listed as busy, and a number two nodes use is marked"},
    {"attach", Command::attach, "attach N",
     "the sysop's screen of node N, live, in this terminal; its keys\n"
     "are the node's local keys (ALT-C chat, ALT-D shell, ALT-H help,\n"
     "ALT-I information, Up/Down time, F12 availability);\n"
     "Ctrl-] detaches"},
    {"", Command::attach, "attach pid:PID",
     "the same for the node with process number PID (one of two\n"
     "nodes that run with one number)"},
};

// The option `a` names, with the value it carries (after = or straight
// after a short name); nullptr for none.
const OptionRow* optionOf(const std::string& a, std::optional<std::string>& carried) {
    for (const OptionRow& row : optionRows) {
        if (a == row.shortName || a == row.longName) return &row;
        // A row without a value is compared by its full names alone, so "--force=x" and "-fh"
        // match nothing and end as unknown options.
        if (row.value.empty()) continue;
        // The = is part of the prefix, so "--directory" is not taken for --dir. "--dir=" carries
        // an empty text, which differs from carrying none.
        std::string withEquals = std::string(row.longName) + "=";
        if (!row.longName.empty() && a.starts_with(withEquals)) {
            carried = a.substr(withEquals.size());
            return &row;
        }
        // "-d/srv/door" carries "/srv/door". A bare "-d" was matched above and leaves `carried`
        // unset, which tells the caller to take the next argument.
        if (!row.shortName.empty() && a.size() > row.shortName.size() &&
            a.starts_with(row.shortName)) {
            carried = a.substr(row.shortName.size());
            return &row;
        }
    }
    return nullptr;
}

// Rows of --help: each label in a column of `width`, its text beside it
// after at least two spaces, further lines of the text under the first.
void addRow(std::string& out, std::string_view label, std::string_view text, std::size_t width) {
    std::string line = "  " + std::string(label);
    // With width 14, "  on" has 4 characters and gets 10 spaces. "  attach pid:PID" has 16 and
    // gets the minimum of 2, so its text starts at column 18 and the following line at 14.
    line += std::string(line.size() + 2 <= width ? width - line.size() : 2, ' ');
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        line += text.substr(start, end == std::string_view::npos ? end : end - start);
        out += line + "\n";
        if (end == std::string_view::npos) return;
        start = end + 1;
        line = std::string(width, ' ');
    }
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine r;
    std::vector<std::string> words;
    // Kept apart from the command so that the order of the options does not matter: --help wins
    // over --version either way round.
    bool help = false, version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::string> value;
        const OptionRow* row = optionOf(a, value);
        if (row != nullptr) {
            if (!row->value.empty() && !value) {
                if (i + 1 == args.size()) {
                    r.error = a + " needs " + std::string(row->needs);
                    return r;
                }
                // Taken whatever it looks like: in "-d -f" the directory is "-f". The step of i
                // keeps the value from being read again as an option or a word.
                value = args[++i];
            }
            row->set(r, help, version, value.value_or(""));
        } else if (a.starts_with("-") && a != "-") {
            // A bare "--" ends here too, as it does not close the options; a lone "-" counts as a
            // word.
            r.error = "unknown option '" + a + "' (see --help)";
            return r;
        } else {
            words.push_back(a);
        }
    }
    // The default is ".", so this is met only when an empty value was given, as in "--dir=". It
    // comes before help and version, so "--help --dir=" is an error as well.
    if (r.line.doorDir.empty()) {
        r.error = "the door directory is empty";
        return r;
    }
    // Ahead of the checks on the words, so --help works with no command or an unknown one.
    if (help) {
        r.line.command = Command::help;
        return r;
    }
    if (version) {
        r.line.command = Command::version;
        return r;
    }
    if (words.empty()) {
        r.error = "no command given (see --help)";
        return r;
    }
    const std::string& c = words[0];
    const CommandRow* command = nullptr;
    for (const CommandRow& row : commandRows)
        if (!row.word.empty() && c == row.word) command = &row;
    if (command == nullptr) {
        r.error = "unknown command '" + c + "' (see --help)";
        return r;
    }
    r.line.command = command->command;
    // Counts the command itself: "status" may stand alone, "attach 3" is two words.
    std::size_t wanted = 1;
    if (command->command == Command::attach) {
        wanted = 2;
        if (words.size() < 2) {
            r.error = "attach needs a node number or pid:PID";
            return r;
        }
        const std::string& which = words[1];
        // "pid:1234" sets pid and leaves node at 0; "12" sets node and leaves pid at 0. A bare
        // "pid:" hands on an empty text, which processNumber refuses.
        if (which.starts_with("pid:")) {
            if (!processNumber(which.substr(4), r.line.pid)) {
                r.error = "'" + which + "' is not a process number (pid:PID)";
                return r;
            }
        } else if (!nodeNumber(which, r.line.node)) {
            r.error = "'" + which + "' is not a node number (1 to 255) or pid:PID";
            return r;
        }
    }
    // Checked last so that a more exact error comes first: "attach x 4" complains about x. The
    // command is already filled in by now, so a caller has to look at `error` before using `line`.
    if (words.size() > wanted) r.error = "too many arguments after '" + c + "'";
    return r;
}

std::string usageText() {
    std::string text = "Usage: kestrel-sysop [-d DIR] [--force] COMMAND\n"
                       "\n"
                       "The sysop's side of the Kestrel door for every node started in the door\n"
                       "directory DIR (default: the current directory).\n"
                       "\n"
                       "Commands:\n";
    for (const CommandRow& row : commandRows)
        addRow(text, row.label.empty() ? row.word : row.label, row.help, 14);
    text += "\nOptions:\n";
    for (const OptionRow& row : optionRows) {
        // For --dir the label grows from "-d" to "-d DIR", then "-d DIR, " and at last "-d DIR,
        // --dir=DIR". With no short name, as for --version, there is no comma.
        std::string label(row.shortName);
        if (!row.value.empty() && !label.empty()) label += " " + std::string(row.value);
        if (!label.empty() && !row.longName.empty()) label += ", ";
        label += row.longName;
        if (!row.value.empty()) label += "=" + std::string(row.value);
        // 21 is the indent of 2, the 17 characters of the longest label and the 2 spaces after it;
        // a longer label needs a larger width to stay aligned.
        addRow(text, label, row.help, 21);
    }
    return text + "\n"
                  "The availability is kept in DIR/.kestrel/available until changed, across\n"
                  "reboots. The nodes' sockets are DIR/.kestrel/node-PID.sock.\n"
                  "DIR/.kestrel is used only as the nodes' user made it: a folder (no symbolic\n"
                  "link), mode 0700, owned by the owner of DIR, with sockets of that user.\n"
                  "Exit codes: 0 done, 1 failed (the reason and the path on standard error:\n"
                  "a missing DIR, a state that could not be read, a node that did not answer),\n"
                  "2 usage error.\n";
}

} // namespace kestrel::sysop
