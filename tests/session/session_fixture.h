// A door session ready for the session I/O tests: the window above the status
// line, the hot keys installed, and for a remote session the caller's line on
// COM1 through the door's own UART driver.
#pragma once

#include "comm/port.h"
#include "host/keycodes.h"
#include "pc/console.h"
#include "session/hotkeys.h"
#include "session/input.h"
#include "setup/door_session.h"
#include "support/fixture.h"

#include <string>
#include <vector>

namespace kestrel::test {

class SessionTest : public KestrelTest {
protected:
    void SetUp() override {
        KestrelTest::SetUp();
        pc::window(1, 1, 80, 24);
        session::installHotKeys();
        auto& s = setup::doorSession;
        s.localMode = true;
        s.statusLine = false;
        s.timeLimit = 60;
        s.ansiGraphics = true;
    }

    // A caller on COM1 at 38400 bits per second.
    host::scripted::ScriptedLine& remote() {
        auto& line = host.wireLine(1);
        setup::doorSession.localMode = false;
        setup::doorSession.comPort = 1;
        comm::useInternalDriver();
        comm::openPort(1);
        comm::setBaudRate(38400);
        return line;
    }
    host::scripted::ScriptedLine& line() { return host.scriptedLines[0]; }
    // What the caller has received once the port's output has gone out.
    std::string& sent() {
        if (!setup::doorSession.localMode) comm::drainOutput();
        pc::delay(50);
        return line().sent;
    }

    void localKeys(std::string_view text, std::uint64_t atMs = 0) { host.keys(text, atMs); }
    void altKey(char letter, std::uint64_t atMs = 0) {
        host.key(host::keycodes::altKeyWord(static_cast<std::uint8_t>(letter)), atMs);
    }

    std::uint8_t getKey() {
        std::uint8_t k = 0;
        session::doorGetKey(k);
        return k;
    }
    std::vector<int> getKeys(int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i)
            out.push_back(getKey());
        return out;
    }
    // The first screen row (0-based) whose text starts with `prefix`; -1 if none.
    int findRow(std::string_view prefix) const {
        for (int r = 0; r < 50; ++r)
            if (screenRow(r).starts_with(prefix)) return r;
        return -1;
    }
};

} // namespace kestrel::test
