// Whole runs of the door on the scripted host: a node directory with the
// door's files and a DORINFO1.DEF, the caller on COM1 through the door's own
// UART driver, and the exit code, the caller's bytes, the local screen and
// the log out.
#pragma once

#include "app/driver.h"
#include "comm/port.h"
#include "pc/machine.h"
#include "support/fixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel::test {

class DoorScenario : public KestrelTest {
protected:
    void SetUp() override {
        KestrelTest::SetUp();
        writeNode();
    }

    // A new run in the same test: the PC and the modules at their start, the
    // scripted host's input and output empty, the node directory as SetUp
    // left it. The virtual clock goes on.
    void fresh() {
        pc::reset();
        resetModules();
        host.clearScript();
        for (const auto& entry : std::filesystem::directory_iterator(nodeDir)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add);
            std::filesystem::remove(entry.path());
        }
        writeNode();
    }

    void writeNode() {
        writeFile("KESTREL.CTL", "BBSTYPE TAG\r\nINTERNAL\r\n");
        writeFile("AVAIL.CLR", "\x1b[1;32mAvailable, in colour\x1b[0m\r\n");
        writeFile("AVAIL.MSG", "Available, plain\r\n");
        writeFile("NOTAVAIL.CLR", "\x1b[1;31mAway, in colour\x1b[0m\r\n");
        writeFile("NOTAVAIL.MSG", "Away, plain\r\n");
        dorinfo("2");
    }

    // The board's graphics code. DORINFO counts from 0 and the door's COLOR1
    // default adds one more, so graphicsType is the code + 2: "-2" gives 0,
    // "0" gives 2 (plain), "2" gives 4 (ANSI).
    void dorinfo(std::string_view graphics, std::string_view minutes = "30") {
        writeFile("DORINFO1.DEF", "KETTLE HOLE\r\nJorin\r\nPellam\r\nCOM1\r\n38400 BAUD,N,8,1\r\n"
                                  "0\r\nedda\r\nmarsh\r\nFENWICK\r\n" +
                                      std::string(graphics) + "\r\n10\r\n" + std::string(minutes) +
                                      "\r\n");
    }

    // Runs the door with the caller on COM1 pressing `key` `keyAfterMs` from now.
    int runDoor(std::string_view key = "x", std::uint64_t keyAfterMs = 20000) {
        auto& l = host.wireLine(1);
        if (!key.empty()) l.send(std::string(key), host.virtualClock.now + keyAfterMs);
        return run(app::doorMain);
    }
    const std::string& callerBytes() { return host.scriptedLines[0].sent; }

    // The log's lines with their time stamps taken off ("MM/DD/YYYY - HH:MM:SS - ").
    std::vector<std::string> logTexts() const {
        std::vector<std::string> out;
        std::string all = readFile("KESTREL.LOG");
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find("\r\n", start);
            std::string line = all.substr(start, end == std::string::npos ? end : end - start);
            if (line.size() > 24 && line[2] == '/' && line.substr(10, 3) == " - ")
                line = line.substr(24);
            out.push_back(line);
            if (end == std::string::npos) break;
            start = end + 2;
        }
        return out;
    }
    // The first screen row holding `text`; -1 if none.
    int rowWith(std::string_view text) const {
        for (int r = 0; r < 25; ++r)
            if (screenRow(r).find(text) != std::string::npos) return r;
        return -1;
    }
};

} // namespace kestrel::test
