// kestrel-sysop's command line: one command, acting on one door directory.
#pragma once

#include <string>
#include <vector>

namespace kestrel::sysop {

enum class Command { help, version, on, off, automatic, status, list, attach };

struct CommandLine {
    Command command = Command::help;
    std::string doorDir = ".";
    int node = 0;       // attach N
    int pid = 0;        // attach pid:N
    bool force = false; // on/off/auto in a directory with no KESTREL.CTL
};

struct ParsedCommandLine {
    CommandLine line;
    std::string error; // empty when understood
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

} // namespace kestrel::sysop
