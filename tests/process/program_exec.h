// Starting the built programs. A cross build's programs are foreign to the
// machine the tests run on: they start through the user-mode emulator the
// build names (KESTREL_EMULATOR, empty for a native build), with the same
// arguments, descriptors and process as a direct exec would give them.
#pragma once

#include <string>
#include <unistd.h>
#include <vector>

namespace kestrel::test {

inline constexpr const char* emulator = KESTREL_EMULATOR;

// The argument vector that runs `path` with argv (argv[0] first, null last).
inline std::vector<char*> emulatedArgs(const char* path, char* const argv[]) {
    std::vector<char*> args;
    if (*emulator != 0) {
        args.push_back(const_cast<char*>(emulator));
        args.push_back(const_cast<char*>(path));
        if (argv[0] != nullptr)
            for (int i = 1; argv[i] != nullptr; ++i)
                args.push_back(argv[i]);
    } else {
        for (int i = 0; argv[i] != nullptr; ++i)
            args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    return args;
}

// execv of a built program; returns only on failure, as execv does.
inline int execProgram(const char* path, char* const argv[]) {
    std::vector<char*> args = emulatedArgs(path, argv);
    return ::execv(*emulator != 0 ? emulator : path, args.data());
}

// A built program as the first words of a command a host program runs
// (setpriv, sudo): the emulator, then the program.
inline std::vector<std::string> programWords(const std::string& path) {
    if (*emulator != 0) return {emulator, path};
    return {path};
}

// A built program as a shell command's first words.
inline std::string programCommand(const std::string& path) {
    return *emulator != 0 ? std::string(emulator) + " " + path : path;
}

} // namespace kestrel::test
