/*
 * Builds a new scripted host for each fuzz input and switches the process between its starting
 * directory and a temporary one. The temporary path and both directory descriptors are shared by
 * the whole process: the first ScratchDirectory fills them, and later ones only change directory
 * through them.
 */
#include "support/fuzz_host.h"

#include "host/linux/files.h"
#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace kestrel::fuzz {

host::scripted::ScriptedHost& freshMachine() {
    // Made anew in the same place each time: no allocation of the host itself.
    static std::optional<host::scripted::ScriptedHost> h;
    h.emplace();
    // Drop-file and configuration inputs are real files in a temporary directory.
    h->files = &host::linuxhost::linuxFiles();
    host::install(&*h);
    pc::reset();
    return *h;
}

namespace {

std::filesystem::path scratch;
int scratchFd = -1, startFd = -1;

void removeScratch() {
    // The process steps out of the directory before deleting it; if that fails, nothing is
    // deleted.
    if (startFd >= 0 && ::fchdir(startFd) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

void enterOrDie(int fd) {
    if (::fchdir(fd) != 0) {
        std::perror("fchdir");
        std::abort();
    }
}

} // namespace

ScratchDirectory::ScratchDirectory(const char* target) {
    if (scratchFd < 0) {
        std::string pattern = (std::filesystem::temp_directory_path() /
                               ("kestrel-" + std::string(target) + "-XXXXXX"))
                                  .string();
        // mkdtemp overwrites the X's in place, so afterwards pattern holds the real name. Later
        // objects skip this block, and their target name goes unused.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        scratch = pattern;
        scratchFd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Opened before the first fchdir, while "." is still the starting directory.
        startFd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (scratchFd < 0 || startFd < 0) {
            std::perror("open");
            std::abort();
        }
        std::atexit(removeScratch);
    }
    enterOrDie(scratchFd);
}

ScratchDirectory::~ScratchDirectory() {
    enterOrDie(startFd);
}

} // namespace kestrel::fuzz
