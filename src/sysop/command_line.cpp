#include "sysop/command_line.h"

namespace kestrel::sysop {

namespace {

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

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine r;
    std::vector<std::string> words;
    bool help = false, version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "-f" || a == "--force") {
            r.line.force = true;
        } else if (a == "-d" || a == "--dir") {
            if (i + 1 == args.size()) {
                r.error = a + " needs a door directory";
                return r;
            }
            r.line.doorDir = args[++i];
        } else if (a.starts_with("--dir=")) {
            r.line.doorDir = a.substr(6);
        } else if (a.size() > 2 && a.starts_with("-d")) {
            r.line.doorDir = a.substr(2);
        } else if (a.starts_with("-") && a != "-") {
            r.error = "unknown option '" + a + "' (see --help)";
            return r;
        } else {
            words.push_back(a);
        }
    }
    if (r.line.doorDir.empty()) {
        r.error = "the door directory is empty";
        return r;
    }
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
    std::size_t wanted = 1;
    if (c == "on")
        r.line.command = Command::on;
    else if (c == "off")
        r.line.command = Command::off;
    else if (c == "auto")
        r.line.command = Command::automatic;
    else if (c == "status")
        r.line.command = Command::status;
    else if (c == "list")
        r.line.command = Command::list;
    else if (c == "attach") {
        r.line.command = Command::attach;
        wanted = 2;
        if (words.size() < 2) {
            r.error = "attach needs a node number or pid:PID";
            return r;
        }
        const std::string& which = words[1];
        if (which.starts_with("pid:")) {
            if (!processNumber(which.substr(4), r.line.pid)) {
                r.error = "'" + which + "' is not a process number (pid:PID)";
                return r;
            }
        } else if (!nodeNumber(which, r.line.node)) {
            r.error = "'" + which + "' is not a node number (1 to 255) or pid:PID";
            return r;
        }
    } else {
        r.error = "unknown command '" + c + "' (see --help)";
        return r;
    }
    if (words.size() > wanted) r.error = "too many arguments after '" + c + "'";
    return r;
}

std::string usageText() {
    return "Usage: kestrel-sysop [-d DIR] [--force] COMMAND\n"
           "\n"
           "The sysop's side of the Kestrel door for every node started in the door\n"
           "directory DIR (default: the current directory).\n"
           "\n"
           "Commands:\n"
           "  on          the sysop is available: every node shows AVAIL\n"
           "  off         the sysop is away: every node shows NOTAVAIL\n"
           "  auto        nothing set: each node asks its console's Scroll Lock or F12\n"
           "              (on, off and auto refuse a DIR with no KESTREL.CTL: --force)\n"
           "  status      the availability and where it comes from\n"
           "  list        the nodes running now: node, process number (PID), caller,\n"
           "              time left, since when, viewers attached; a node that does not\n"
           "              answer is listed as busy, and a number two nodes use is marked\n"
           "  attach N    the sysop's screen of node N, live, in this terminal; its keys\n"
           "              are the node's local keys (ALT-C chat, ALT-D shell, ALT-H help,\n"
           "              ALT-I information, Up/Down time, F12 availability);\n"
           "              Ctrl-] detaches\n"
           "  attach pid:PID  the same for the node with process number PID (one of two\n"
           "              nodes that run with one number)\n"
           "\n"
           "Options:\n"
           "  -d DIR, --dir=DIR  the door directory\n"
           "  -f, --force        on/off/auto even where DIR has no KESTREL.CTL\n"
           "  -h, --help         show this text and exit\n"
           "  --version          show the version and exit\n"
           "\n"
           "The availability is kept in DIR/.kestrel/available until changed, across\n"
           "reboots. The nodes' sockets are DIR/.kestrel/node-PID.sock.\n"
           "DIR/.kestrel is used only as the nodes' user made it: a folder (no symbolic\n"
           "link), mode 0700, owned by the owner of DIR, with sockets of that user.\n"
           "Exit codes: 0 done, 1 failed (the reason and the path on standard error:\n"
           "a missing DIR, a state that could not be read, a node that did not answer),\n"
           "2 usage error.\n";
}

} // namespace kestrel::sysop
