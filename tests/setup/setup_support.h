// Helpers shared by the door-setup tests: the caller and line fields of the
// session as one comparable value, and the error display on the screen.
#pragma once

#include "setup/door_session.h"
#include "support/fixture.h"

#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kestrel::test {

struct CallerFields {
    std::string first, last;
    std::uint16_t access = 0;
    std::int16_t minutes = 0;
    std::uint8_t graphics = 0;
    std::uint8_t port = 0;
    std::uint16_t baud = 0;
    bool local = false;
    bool operator==(const CallerFields&) const = default;
};

inline CallerFields callerFields() {
    const auto& s = setup::doorSession;
    return {s.userFirstName.str(),
            s.userLastName.str(),
            s.accessLevel,
            s.timeLimit,
            s.graphicsType,
            s.comPort,
            s.baudRate,
            s.localMode};
}

// GoogleTest finds a printer by this name.
// NOLINTNEXTLINE(readability-identifier-naming)
inline void PrintTo(const CallerFields& f, std::ostream* os) {
    *os << "{\"" << f.first << "\", \"" << f.last << "\", access " << f.access << ", minutes "
        << f.minutes << ", graphics " << int(f.graphics) << ", port " << int(f.port) << ", baud "
        << f.baud << ", local " << f.local << "}";
}

// Lines of a text file joined with the given line end.
inline std::string lines(std::initializer_list<std::string> list, const std::string& end = "\r\n") {
    std::string out;
    for (const auto& l : list)
        out += l + end;
    return out;
}

// A drop file of `count` lines, line n (1-based) from `values` or empty.
inline std::string numberedLines(int count, const std::map<int, std::string>& values,
                                 const std::string& end = "\r\n") {
    std::string out;
    for (int n = 1; n <= count; ++n) {
        auto it = values.find(n);
        out += (it == values.end() ? std::string() : it->second) + end;
    }
    return out;
}

// Drop-file lines by number with some of them replaced.
inline std::map<int, std::string> with(std::map<int, std::string> base,
                                       const std::map<int, std::string>& changes) {
    for (const auto& [n, v] : changes)
        base[n] = v;
    return base;
}

class SetupTest : public KestrelTest {
protected:
    // Writes a drop file into the node directory and runs its reader with the
    // line fields cleared first, as the drop-file stage leaves them.
    void readDropFileWith(void (*reader)(), const std::string& fileName, const std::string& bytes) {
        writeFile(fileName, bytes);
        setup::doorSession.comPort = 0;
        setup::doorSession.baudRate = 0;
        reader();
    }
    // The screen rows that carry text, top to bottom, trailing spaces removed.
    std::vector<std::string> screenLines() const {
        std::vector<std::string> rows;
        for (int r = 0; r < 25; ++r)
            rows.push_back(screenText(r));
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
        return rows;
    }
    // Runs code that must end the program with the error display: a line
    // "ERROR: " and the message, four bells, a two-second pause, exit code 0.
    void expectErrorEnd(const std::function<void()>& program, const std::string& message) {
        std::uint64_t start = host.virtualClock.now;
        int bells = host.scriptedTerminal.bells;
        bool returned = false;
        int code = run([&] {
            program();
            returned = true;
        });
        EXPECT_FALSE(returned) << "the run went on";
        EXPECT_EQ(code, 0);
        bool found = false;
        for (const auto& row : screenLines())
            found = found || row == "ERROR: " + message;
        EXPECT_TRUE(found) << "no line \"ERROR: " << message << "\" on the screen";
        EXPECT_EQ(host.scriptedTerminal.bells - bells, 4);
        EXPECT_GE(host.virtualClock.now - start, 2000u);
    }
};

} // namespace kestrel::test
