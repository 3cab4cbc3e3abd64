// The sysop's availability for one door directory, set with kestrel-sysop and
// read by every node as its Scroll Lock state. It is the file
// DOOR_DIR/.kestrel/available holding "on" or "off"; without the file nothing
// is set and a node asks its console instead. The file stays until the sysop
// clears it (kestrel-sysop auto), so it survives a reboot.
#pragma once

#include "host/linux/poller.h"
#include "host/linux/sys_result.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace kestrel::host::monitor {

enum class Availability { unset, on, off };

constexpr const char* availabilityFile = "available";

// The file is used only when it is a regular file of at most this many
// bytes, owned by the folder's owner: a FIFO, a device or a huge file there
// must neither hang nor load a node.
constexpr long maxStateBytes = 16;

// The state the file gives (unset when there is none), or why it is not
// used, with the file's name: a node then takes the state as unset.
linuxhost::SysResult<Availability> readAvailabilityFile(int sysopDirFd);

// The state in the folder open as `sysopDirFd`; unset when there is no file,
// it cannot be used, or it says neither on nor off.
Availability readAvailability(int sysopDirFd);

// Sets or clears the state for every node at once: the new file is written
// beside the old one and renamed over it.
linuxhost::SysStatus writeAvailability(int sysopDirFd, Availability state);

// The state as a node reads it while it waits: at most one look every
// `checkGapMs`, and the file read only when it has changed. The folder is
// watched with inotify from the first look on: a change wakes a waiting node
// at once (the watch is one of the host's polled inputs), and a look only
// takes the events queued. Where inotify cannot be had (no instance or
// watch left, no /proc), a look is a stat, and a waiting node wakes for one
// every `slowCheckMs`.
struct AvailabilityWatch final : linuxhost::Pollable {
    static constexpr std::uint64_t checkGapMs = 100;
    static constexpr std::uint64_t slowCheckMs = 1000;
    int dirFd = -1; // -1: no folder, always unset
    Availability state = Availability::unset;
    std::uint64_t lastCheckMs = 0;
    bool checked = false;
    ino_t inode = 0;
    std::int64_t changeNs = -1;
    bool told = false; // an unusable file has been reported (once a run)
    int notifyFd = -1; // the inotify instance; -1: none (yet, or to be had)
    bool notifyTried = false;
    bool changed = false; // an event for the file came and is not yet looked at

    AvailabilityWatch() = default;
    AvailabilityWatch(const AvailabilityWatch&) = delete;
    AvailabilityWatch& operator=(const AvailabilityWatch&) = delete;
    ~AvailabilityWatch() override;

    Availability current(std::uint64_t nowMs);

    int pollFd() const override { return notifyFd; }
    short pollEvents() const override;
    void onReady(short revents) override;
    std::optional<std::uint64_t> wakeAtMs() const override;

private:
    void startNotify();
    void drainNotify();
    void stopNotify();
};

} // namespace kestrel::host::monitor
