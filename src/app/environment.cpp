/*
 * Probes the PC through software interrupts and keeps the findings in the one shared `environment`
 * record. The two detections must run before decideShareRequirement and the report functions,
 * which only read their flags. The Share check comes last and may switch `fileSharingMode`, which
 * fileAvailable uses for each later open.
 */
#include "app/environment.h"

#include "app/startup_console.h"
#include "common/numbers.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/process.h"

namespace kestrel::app {

Environment environment;

namespace {

constexpr std::uint8_t denyNoneReadWrite = 0x42;

// A version held as a whole and a hundredths part, written with two decimals
// and right-aligned in at least four columns ("2.60").
Text versionText(std::uint8_t major, std::uint8_t minor) {
    // A minor part above 99 carries into the whole part: 2 and 60 give 260, "2.60", while 1 and
    // 150 give 250, "2.50".
    unsigned hundredths = major * 100u + minor;
    Text digits = decimal(hundredths / 100) + "." + decimal(hundredths % 100, 2);
    Text out;
    for (std::size_t i = digits.size(); i < 4; ++i)
        out += ' ';
    out += digits;
    return out;
}

void shareMissing() {
    failureLine("\a\aShare Not Detected!");
}

} // namespace

bool detectDesqView() {
    pc::Registers r;
    r.ax = 0x2B01;
    r.cx = 0x4445; // 'DE'
    r.dx = 0x5351; // 'SQ'
    pc::intr(0x21, r);
    // To plain DOS this call is a set-date with an impossible year, refused with AL = FFh; any
    // other answer counts as the multitasker's.
    if (r.al() == 0xFF) {
        environment.desqViewPresent = false;
        environment.desqViewVersion = 0;
    } else {
        environment.desqViewPresent = true;
        environment.desqViewVersion = r.bx;
    }
    return environment.desqViewPresent;
}

void releaseTimeSlice() {
    if (!environment.desqViewPresent) return;
    pc::Registers r;
    r.ax = 0x1000;
    pc::intr(0x15, r);
}

std::uint16_t dosVersionCode() {
    pc::Registers r;
    r.setAh(0x30);
    pc::intr(0x21, r);
    // DOS returns the major version in AL and the minor in AH: 20 and 30 give 2 * 256 + 30 = 542,
    // 6 and 22 give just 22.
    return static_cast<std::uint16_t>((r.al() / 10) * 256 + r.ah());
}

void detectOs2() {
    environment.os2Present = dosVersionCode() >= 256;
}

void decideShareRequirement() {
    environment.shareRequired = environment.desqViewPresent || environment.os2Present;
}

bool shareInstalled() {
    pc::Registers r;
    r.ax = 0x1000;
    pc::intr(0x2F, r);
    return r.al() == 0xFF;
}

void reportDesqView() {
    if (!environment.desqViewPresent) return;
    std::uint16_t v = environment.desqViewVersion;
    progressLine("DesqView " + versionText(pc::Registers::hi(v), pc::Registers::lo(v)) +
                 " Detected");
}

void reportOs2() {
    if (!environment.os2Present) return;
    // Asked again because the record keeps only the flag, not the version.
    std::uint16_t v = dosVersionCode();
    progressLine("OS/2 " + versionText(pc::Registers::hi(v), pc::Registers::lo(v)) + " Detected");
}

void requireShare() {
    if (shareInstalled()) {
        progressLine("Share Detected!");
        environment.fileSharingMode = denyNoneReadWrite;
        return;
    }
    shareMissing();
    failureLine("Share MUST be loaded for this program to operate");
    pc::writeLine();
    pc::terminate(1);
}

void preferShare() {
    if (shareInstalled()) {
        progressLine("Share Detected!");
        environment.fileSharingMode = denyNoneReadWrite;
        return;
    }
    // The sharing mode keeps its earlier value here, so later opens stay in compatibility mode.
    shareMissing();
    failureLine("Continuing without Share Support");
    pc::delay(2000);
}

} // namespace kestrel::app
