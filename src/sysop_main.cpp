// kestrel-sysop: the sysop's own program beside the door. See usageText().
#include "sysop/command_line.h"
#include "sysop/commands.h"

#include <iostream>

int main(int argc, char** argv) {
    using namespace kestrel::sysop;
    std::vector<std::string> args(argv + 1, argv + argc);
    ParsedCommandLine parsed = parseCommandLine(args);
    // Tested first, since parsed.line may be only partly filled after an error. Code 2 keeps a
    // usage error apart from a command that failed with 1.
    if (!parsed.error.empty()) {
        std::cerr << programName << ": " << parsed.error << "\n";
        return 2;
    }
    const CommandLine& c = parsed.line;
    using kestrel::host::monitor::Availability;
    // There is no default label, so a compiler that checks switches over enums can warn when a new
    // Command has no case.
    switch (c.command) {
    case Command::help: std::cout << usageText(); return 0;
    case Command::version: std::cout << "kestrel-sysop (Kestrel 1.00)\n"; return 0;
    case Command::on: return setAvailability(c.doorDir, Availability::on, c.force);
    case Command::off: return setAvailability(c.doorDir, Availability::off, c.force);
    case Command::automatic: return setAvailability(c.doorDir, Availability::unset, c.force);
    case Command::status: return showAvailability(c.doorDir);
    case Command::list: return listNodes(c.doorDir);
    // The parser leaves one of the two at 0; node 0 means look by pid.
    case Command::attach: return attachNode(c.doorDir, c.node, c.pid);
    }
    return 0;
}
