/*
 * Sets and shows whether the sysop is available, a state kept in a file in a folder under the door
 * directory. Setting first checks that the directory looks like a door's, then writes the state
 * and ends by showing it; both paths reach the folder through openFolder. Results go to standard
 * output and errors to standard error, and the int returned is 0 on success and 1 on failure.
 */
#include "sysop/commands.h"

#include "host/monitor/sysop_dir.h"

#include <cctype>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace kestrel::sysop {

using host::linuxhost::Fd;
using host::monitor::Availability;
using host::monitor::SysopDirFailure;

namespace {

// KESTREL.CTL in any letter case, as a DOS program finds it; the error when
// the directory cannot be read.
host::linuxhost::SysResult<bool> hasConfiguration(const std::string& doorDir) {
    // With an error code given, a failed open or step throws nothing: it sets ec and ends the
    // loop, so ec must be looked at afterwards to tell a failure from a full listing without a
    // match.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(doorDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (name == "KESTREL.CTL") return true;
    }
    if (!ec) return false;
    std::string text = doorDir + ": " + ec.message();
    if (ec == std::errc::permission_denied) text += "; " + host::monitor::permissionHint(doorDir);
    return host::linuxhost::SysError::because(text, ec.value());
}

} // namespace

// Three outcomes: an open folder, an empty Fd when the folder is absent and absentOk is set, or
// nullopt once the error has been printed. Callers test the optional first and add no message of
// their own.
std::optional<Fd> openFolder(const std::string& doorDir, bool create, bool absentOk) {
    auto dir = host::monitor::openSysopDir(doorDir, create);
    if (dir) return std::move(dir).value();
    const SysopDirFailure why = dir.error().kind;
    if (why == SysopDirFailure::absent && absentOk) return Fd();
    std::cerr << programName << ": " << dir.error().text;
    if (why == SysopDirFailure::denied) std::cerr << "; " << host::monitor::permissionHint(doorDir);
    if (why == SysopDirFailure::untrusted) std::cerr << "; not used";
    std::cerr << "\n";
    return std::nullopt;
}

// For on or off the folder is created if need be. For unset it is not, so clearing a directory
// that has none writes nothing, prints "not set" and returns 0.
int setAvailability(const std::string& doorDir, Availability state, bool force) {
    if (!force) {
        host::linuxhost::SysResult<bool> found = hasConfiguration(doorDir);
        // The order matters: *found may be read only once found is known to hold a value.
        if (!found || !*found) {
            std::cerr << programName << ": "
                      << (found ? doorDir + " holds no KESTREL.CTL: not a Kestrel door "
                                            "directory (give it with -d DIR, or --force)"
                                : found.error().text)
                      << "\n";
            return 1;
        }
    }
    // Clearing needs no folder: without one nothing is set.
    std::optional<Fd> dir =
        openFolder(doorDir, state != Availability::unset, state == Availability::unset);
    if (!dir) return 1;
    if (dir->valid()) {
        host::linuxhost::SysStatus written = host::monitor::writeAvailability(dir->get(), state);
        // This resets the Fd inside the optional, before showAvailability opens the folder for
        // itself.
        dir->reset();
        if (!written) {
            std::cerr << programName << ": " << doorDir << "/" << host::monitor::sysopDirName
                      << ": " << written.error().text << "\n";
            return 1;
        }
    }
    // Reads the state back from the file, so a failed read gives 1 even after a good write.
    return showAvailability(doorDir);
}

int showAvailability(const std::string& doorDir) {
    std::optional<Fd> dir = openFolder(doorDir, false, true);
    if (!dir) return 1;
    // No folder: nothing set.
    host::linuxhost::SysResult<Availability> r = host::monitor::readAvailabilityFile(dir->get());
    dir->reset();
    if (!r) {
        std::cerr << programName << ": " << doorDir << "/" << r.error().text
                  << " (the nodes take it as not set; kestrel-sysop on, off or auto writes it "
                     "anew)\n";
        return 1;
    }
    const std::string where =
        doorDir + "/" + host::monitor::sysopDirName + "/" + host::monitor::availabilityFile;
    switch (*r) {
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
