/*
 * Sets and reports the sysop's availability, which is kept in a folder under the door directory.
 * Setting it opens the folder, writes the state, closes the folder and then runs the report, so
 * the user sees what a fresh read finds. The functions that set and show return exit codes.
 */
#include "sysop/commands.h"

#include "host/linux/sysop_dir.h"

#include <cerrno>
#include <iostream>

namespace kestrel::sysop {

using host::linuxhost::Availability;

// Prints the reason on failure and returns a negative number. Otherwise the caller owns the
// descriptor and must close it.
int openFolder(const std::string& doorDir, bool create) {
    std::string error;
    int fd = host::linuxhost::openSysopDir(doorDir, create, error);
    if (fd < 0) std::cerr << programName << ": " << error << "\n";
    return fd;
}

int setAvailability(const std::string& doorDir, Availability state) {
    int dir = openFolder(doorDir, true);
    if (dir < 0) return 1;
    std::string error;
    bool ok = host::linuxhost::writeAvailability(dir, state, error);
    // Closed before the result is looked at, so that a failed write gives the folder back too.
    host::linuxhost::closeSysopDir(dir);
    if (!ok) {
        std::cerr << programName << ": " << doorDir << ": " << error << "\n";
        return 1;
    }
    return showAvailability(doorDir);
}

int showAvailability(const std::string& doorDir) {
    std::string error;
    int dir = host::linuxhost::openSysopDir(doorDir, false, error);
    // A folder that does not exist just means nothing was ever set, so it draws no message. errno
    // must be tested before another call can change it.
    if (dir < 0 && errno != ENOENT) std::cerr << programName << ": " << error << "\n";
    Availability state = dir >= 0 ? host::linuxhost::readAvailability(dir) : Availability::unset;
    if (dir >= 0) host::linuxhost::closeSysopDir(dir);
    const std::string where =
        doorDir + "/" + host::linuxhost::sysopDirName + "/" + host::linuxhost::availabilityFile;
    switch (state) {
    case Availability::on:
        std::cout << "available (set with kestrel-sysop on, kept in " << where << ")\n";
        break;
    case Availability::off:
        std::cout << "not available (set with kestrel-sysop off, kept in " << where << ")\n";
        break;
    case Availability::unset:
        std::cout << "not set: each node follows its console's Scroll Lock or the F12 key of "
                     "its terminal\n";
        break;
    }
    return 0;
}

} // namespace kestrel::sysop
