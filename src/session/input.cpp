#include "session/input.h"

#include "comm/port.h"
#include "host/keycodes.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/process.h"
#include "session/time_limit.h"
#include "setup/door_session.h"

namespace kestrel::session {

using setup::doorSession;

InputState input;

namespace {

// The keyboard's letter rows turned round: the upper-case letter of each scan
// code. constexpr, so a row past the table's end cannot compile.
constexpr std::array<char, 51> makeAltLetters() {
    std::array<char, 51> t{};
    for (const host::keycodes::LetterRow& row : host::keycodes::letterRows)
        for (std::size_t i = 0; i < row.letters.size(); ++i)
            t.at(row.firstScan + i) = static_cast<char>(row.letters[i] - 'a' + 'A');
    return t;
}

// Polls between two refreshes of the status line.
constexpr unsigned refreshEvery = 1000;
// Pause after each key: lets the rest of a terminal's escape sequence arrive.
constexpr std::uint32_t keyDelayMs = 20;

constexpr std::uint8_t escape = 27;
constexpr std::uint8_t ctrlA = 1;
constexpr std::uint8_t ctrlN = 14;

} // namespace

constinit const std::array<char, 51> altLetterCodes = makeAltLetters();

bool remoteCharIn(std::uint8_t& c) {
    if (!comm::inputWaiting()) return false;
    comm::receiveByte(c);
    return true;
}

bool keyWaiting() {
    return (!doorSession.localMode && comm::inputWaiting()) || pc::keyPressed();
}

void discardTypeAhead() {
    doorSession.pushedBackKey = 0;
    // A few rounds: bytes still on their way from the line into the port's
    // ring come in with each idle step. Bounded, so a flood cannot hold here.
    for (int round = 0; round < 4; ++round) {
        std::uint8_t c = 0;
        for (int n = 0; n < 65536 && !doorSession.localMode && remoteCharIn(c); ++n) {}
        while (pc::keyPressed())
            pc::readKey();
        pc::idle();
    }
}

void runHotKey(std::uint8_t& code) {
    if (code > 50) return;
    char letter = altLetterCodes[code];
    if (letter == 0) return;
    HotKeyHandler handler = input.hotKeyHandlers[static_cast<std::size_t>(letter - 'A')];
    if (handler == nullptr) return;
    handler();
    code = 0;
}

namespace {
// The wake-up time of the wait around this one (chat runs a key wait inside
// the door's), given back when this one ends, however it ends.
struct WakeScope {
    std::optional<std::uint64_t> outer = pc::wakeAt();
    WakeScope() = default;
    WakeScope(const WakeScope&) = delete;
    WakeScope& operator=(const WakeScope&) = delete;
    ~WakeScope() { pc::setWakeAt(outer); }
};
} // namespace

void pollForKey(std::uint8_t& result) {
    WakeScope scope;
    pc::setWakeAt(std::nullopt);
    std::uint8_t key = 0;
    doorSession.keyFromRemote = false;
    unsigned polls = 0;
    bool shownAtRefresh = false;
    while (key == 0) {
        if (input.releaseTimeSlice != nullptr) input.releaseTimeSlice();
        if (!doorSession.localMode && !comm::carrierDetected()) {
            pc::writeLine();
            pc::writeLine("Carrier Dropped, returning to BBS.");
            pc::terminate(0);
        }
        std::uint8_t c = 0;
        if (!doorSession.localMode && remoteCharIn(c)) {
            key = c;
            doorSession.keyFromRemote = true;
        }
        if (pc::keyPressed()) {
            // A local key may change what the next refresh shows (the
            // sysop's arrows move the limit, a hot key draws): it is due now.
            if (doorSession.statusLine) pc::setWakeAt(0);
            key = pc::readKey();
            if (key == 0 && pc::keyPressed()) {
                key = pc::readKey();
                runHotKey(key);
                if (key == upArrowCode) {
                    // The adjustment is a 16-bit field; it wraps on purpose.
                    doorSession.timeAdjust = static_cast<std::int16_t>(doorSession.timeAdjust + 2);
                    key = 0;
                } else if (key == downArrowCode) {
                    doorSession.timeAdjust = static_cast<std::int16_t>(doorSession.timeAdjust - 2);
                    key = 0;
                }
            }
        }
        if (doorSession.statusLine) {
            // A screen that comes or goes (a viewer attaches) changes what
            // the refresh must keep up to date: the next one is due now.
            if (pc::localScreenPresent() != shownAtRefresh) pc::setWakeAt(0);
            if (++polls == 1) {
                refreshStatus();
                // The host sleeps until then while nothing arrives.
                shownAtRefresh = pc::localScreenPresent();
                pc::setWakeAt(pc::monotonicMs() + msUntilRefreshDue(shownAtRefresh));
            }
            if (polls == refreshEvery) polls = 0;
        }
    }
    result = key;
}

void doorGetKey(std::uint8_t& result) {
    std::uint8_t key = 0;
    do {
        if (doorSession.pushedBackKey != 0) {
            key = doorSession.pushedBackKey;
            doorSession.pushedBackKey = 0;
            continue;
        }
        std::uint8_t k = 0;
        pollForKey(k);
        if (k == ctrlN) k = ctrlA;
        pc::delay(keyDelayMs);
        if (k == escape && keyWaiting()) {
            std::uint8_t k2 = 0;
            pollForKey(k2);
            if (k2 == '[') {
                std::uint8_t k3 = 0;
                pollForKey(k3);
                if (k3 >= '1' && k3 <= '9' && keyWaiting()) pollForKey(k3);
                switch (k3) {
                case 'A': key = 5; break;  // Ctrl-E: up
                case 'B': key = 24; break; // Ctrl-X: down
                case 'C': key = 4; break;  // Ctrl-D: right
                case 'D': key = 19; break; // Ctrl-S: left
                default: key = 0; break;   // any other sequence is dropped
                }
            } else {
                key = escape;
                doorSession.pushedBackKey = k2;
            }
        } else {
            key = k;
        }
    } while (key == 0 || key == ctrlA);
    result = key;
}

} // namespace kestrel::session
