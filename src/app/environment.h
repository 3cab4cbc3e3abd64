// What the door runs under: the DesqView multitasker, an OS/2 DOS session,
// and whether the DOS file-sharing module (Share) is loaded. Several nodes of
// a board sharing one PC need Share so that they can hold the same files
// open; under DesqView the door also gives its idle time to the other windows.
#pragma once

#include <cstdint>

namespace kestrel::app {

struct Environment {
    bool desqViewPresent = false;
    std::uint16_t desqViewVersion = 0; // BH major, BL minor; 0 when absent
    bool os2Present = false;
    bool shareRequired = false; // a multitasker runs other nodes beside us
    // DOS open mode of fileAvailable: 2 is read/write in compatibility mode;
    // 42h, read/write deny none, once Share is known to be there.
    std::uint8_t fileSharingMode = 0x02;
};

extern Environment environment;

// The multitasker's install check (INT 21h AX=2B01h with CX:DX = "DESQ").
bool detectDesqView();
// Under DesqView: give up the rest of this time slice (INT 15h AX=1000h).
void releaseTimeSlice();
// (major div 10) * 256 + minor: an OS/2 DOS session reports major 10 or 20,
// so the high byte is OS/2's own major version; plain DOS gives 0 there.
std::uint16_t dosVersionCode();
void detectOs2();
// Share is required when a multitasker was found.
void decideShareRequirement();
// The file-sharing module's install check (INT 2Fh AX=1000h).
bool shareInstalled();

void reportDesqView();
void reportOs2();
// Share found: shared file opening from now on. Missing: the run ends with
// exit code 1 (requireShare) or goes on after a warning (preferShare).
void requireShare();
void preferShare();

} // namespace kestrel::app
