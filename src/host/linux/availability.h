// The sysop's availability for one door directory, set with kestrel-sysop and
// read by every node as its Scroll Lock state. It is the file
// DOOR_DIR/.kestrel/available holding "on" or "off"; without the file nothing
// is set and a node asks its console instead. The file stays until the sysop
// clears it (kestrel-sysop auto), so it survives a reboot.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kestrel::host::linuxhost {

enum class Availability { unset, on, off };

constexpr const char* availabilityFile = "available";

// The file is used only when it is a regular file of at most this many
// bytes, owned by the folder's owner: a FIFO, a device or a huge file there
// must neither hang nor load a node.
constexpr long maxStateBytes = 16;

struct AvailabilityRead {
    Availability state = Availability::unset;
    // Empty when the file is absent or was read; otherwise why it is not
    // used (the state is then unset), with the file's name.
    std::string error;
};
AvailabilityRead readAvailabilityFile(int sysopDirFd);

// The state in the folder open as `sysopDirFd`; unset when there is no file,
// it cannot be used, or it says neither on nor off.
Availability readAvailability(int sysopDirFd);

// Sets or clears the state for every node at once: the new file is written
// beside the old one and renamed over it. False with `error` on failure.
bool writeAvailability(int sysopDirFd, Availability state, std::string& error);

// The state as a node reads it while it waits: at most one stat every
// `checkGapMs`, and the file read only when the stat shows another file.
struct AvailabilityWatch {
    static constexpr std::uint64_t checkGapMs = 100;
    int dirFd = -1; // -1: no folder, always unset
    Availability state = Availability::unset;
    std::uint64_t lastCheckMs = 0;
    bool checked = false;
    ino_t inode = 0;
    std::int64_t changeNs = -1;
    bool told = false; // an unusable file has been reported (once a run)

    Availability current(std::uint64_t nowMs);
};

} // namespace kestrel::host::linuxhost
