#include "session/input.h"

#include "pc/process.h"
#include "session/time_limit.h"
#include "session_fixture.h"

#include <algorithm>
#include <set>

namespace kestrel {
namespace {

using host::keycodes::altKeyWord;
using host::keycodes::extended;
using host::keycodes::plainKeyWord;
namespace scan = host::keycodes::scan;
using setup::doorSession;

class InputTest : public test::SessionTest {};

// The zeros are the codes beside the letter rows: 15 and 26 enclose Q to P, 29 and 39 enclose A to
// L, and 43 lies before Z. A table shifted by one place fails here.
TEST_F(InputTest, AltLetterTable) {
    struct Case {
        int code;
        char letter;
    } cases[] = {{16, 'Q'}, {25, 'P'}, {30, 'A'}, {38, 'L'}, {44, 'Z'}, {46, 'C'}, {50, 'M'},
                 {1, 0},    {15, 0},   {26, 0},   {29, 0},   {39, 0},   {43, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(session::altLetterCodes[static_cast<std::size_t>(c.code)], c.letter);
    }
}

// The keyboard's letter rows are one table: the key words a typed letter gives
// and the letter the door's hot keys read back from a scan code both come
// from it, so they cannot disagree.
TEST_F(InputTest, OneLetterTableForKeyWordsAndHotKeys) {
    std::set<char> seen;
    for (const auto& row : host::keycodes::letterRows)
        for (std::size_t i = 0; i < row.letters.size(); ++i) {
            auto lower = static_cast<std::uint8_t>(row.letters[i]);
            auto upper = static_cast<std::uint8_t>(lower - 'a' + 'A');
            auto scanCode = static_cast<std::uint8_t>(row.firstScan + i);
            SCOPED_TRACE(static_cast<char>(upper));
            seen.insert(static_cast<char>(upper));
            EXPECT_EQ(altKeyWord(lower), extended(scanCode));
            EXPECT_EQ(altKeyWord(upper), extended(scanCode));
            EXPECT_EQ(plainKeyWord(lower), extended(scanCode) | lower);
            EXPECT_EQ(plainKeyWord(upper), extended(scanCode) | upper);
            // Ctrl-H, Ctrl-I and Ctrl-M are the bytes of Backspace, Tab and
            // Enter, and give those keys.
            auto ctrl = static_cast<std::uint8_t>(lower - 'a' + 1);
            if (ctrl != 8 && ctrl != 9 && ctrl != 13) {
                EXPECT_EQ(plainKeyWord(ctrl), extended(scanCode) | ctrl);
            }
            EXPECT_EQ(session::altLetterCodes[scanCode], static_cast<char>(upper));
        }
    EXPECT_EQ(seen.size(), 26u); // every letter, none twice
    EXPECT_EQ(std::count_if(session::altLetterCodes.begin(), session::altLetterCodes.end(),
                            [](char c) { return c != 0; }),
              26);
}

// Each letter's hot key runs on its own ALT key, typed on the sysop's keyboard.
TEST_F(InputTest, EveryLettersHotKeyRunsOnItsAltKey) {
    static int runs = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        SCOPED_TRACE(letter);
        runs = 0;
        session::input.hotKeyHandlers = {};
        session::input.hotKeyHandlers[static_cast<std::size_t>(letter - 'A')] = [] { ++runs; };
        std::uint64_t now = host.virtualClock.now;
        host.key(altKeyWord(static_cast<std::uint8_t>(letter)), now + 10);
        localKeys("k", now + 20);
        EXPECT_EQ(getKey(), 'k');
        EXPECT_EQ(runs, 1);
    }
}

// Caller bytes with their arrival times, and the keys doorGetKey gives. Every
// script ends with a local 'Z' long after, so a dropped sequence shows as a
// missing key rather than a wait for ever.
TEST_F(InputTest, CallerEscapeSequences) {
    struct Part {
        std::uint64_t atMs;
        const char* bytes;
    };
    struct Case {
        const char* name;
        std::vector<Part> parts;
        // An arrow sequence comes back as one control code: Ctrl-E is 5, Ctrl-X 24, Ctrl-D 4 and
        // Ctrl-S 19.
        std::vector<int> keys;
    } cases[] = {
        {"ESC [ A is up", {{0, "\x1b[A"}}, {5, 'Z'}},
        {"ESC [ B is down", {{0, "\x1b[B"}}, {24, 'Z'}},
        {"ESC [ C is right", {{0, "\x1b[C"}}, {4, 'Z'}},
        {"ESC [ D is left", {{0, "\x1b[D"}}, {19, 'Z'}},
        {"a sequence in pieces within the pause", {{0, "\x1b"}, {5, "["}, {6, "A"}}, {5, 'Z'}},
        {"ESC [ 2 J is dropped", {{0, "\x1b[2J"}}, {'Z'}},
        {"ESC [ 1 ; 5 A leaves 5 and A", {{0, "\x1b[1;5A"}}, {'5', 'A', 'Z'}},
        {"ESC alone", {{0, "\x1b"}}, {27, 'Z'}},
        {"ESC then x at once", {{0, "\x1bx"}}, {27, 'x', 'Z'}},
        {"ESC then x after the pause", {{0, "\x1b"}, {200, "x"}}, {27, 'x', 'Z'}},
        {"Ctrl-A and Ctrl-N are swallowed", {{0, "\x01"}, {100, "\x0e"}, {200, "k"}}, {'k', 'Z'}},
        {"ESC then Ctrl-N gives 27 and 14", {{0, "\x1b\x0e"}}, {27, 14, 'Z'}},
        {"ESC then Ctrl-A gives 27 only", {{0, "\x1b\x01"}}, {27, 'Z'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& l = remote();
        // The clock is not set back between cases, so each script starts 100 ms after wherever the
        // last one ended.
        std::uint64_t t0 = host.virtualClock.now + 100;
        for (const auto& p : c.parts)
            l.send(p.bytes, t0 + p.atMs);
        host.keys("Z", t0 + 5000);
        EXPECT_EQ(getKeys(static_cast<int>(c.keys.size())), c.keys);
        // A key still held here would turn up as the first key of the next case.
        EXPECT_EQ(doorSession.pushedBackKey, 0);
    }
}

// To tell a lone ESC from a sequence the input has to read the next byte. Here that is 'q', which
// is kept in pushedBackKey and handed out by the next call.
TEST_F(InputTest, PushedBackKeyComesWithoutWaiting) {
    auto& l = remote();
    l.send("\x1bq", 100);
    EXPECT_EQ(getKey(), 27);
    std::uint64_t before = host.virtualClock.now;
    EXPECT_EQ(doorSession.pushedBackKey, 'q');
    EXPECT_EQ(getKey(), 'q');
    EXPECT_EQ(host.virtualClock.now, before); // no poll, no 20 ms pause
}

TEST_F(InputTest, LocalCtrlKeysAreSwallowedToo) {
    localKeys("\x01\x0e", 10);
    localKeys("y", 50);
    EXPECT_EQ(getKey(), 'y');
}

TEST_F(InputTest, LocalKeyReplacesCallerKeyOfTheSamePoll) {
    auto& l = remote();
    l.send("c", 0);
    localKeys("s", 0);
    pc::delay(30); // both are waiting before the first poll
    std::uint8_t k = 0;
    session::pollForKey(k);
    EXPECT_EQ(k, 's');
    EXPECT_TRUE(doorSession.keyFromRemote); // set by the caller's byte, which is lost
    localKeys("t", host.virtualClock.now + 10);
    // This one call waits the 10 ms until 't' arrives, and the local key clears the origin flag.
    session::pollForKey(k);
    EXPECT_EQ(k, 't');
    EXPECT_FALSE(doorSession.keyFromRemote);
}

TEST_F(InputTest, KeyOriginIsReported) {
    auto& l = remote();
    l.send("r", 10);
    EXPECT_EQ(getKey(), 'r');
    EXPECT_TRUE(doorSession.keyFromRemote);
    localKeys("l", host.virtualClock.now + 10);
    EXPECT_EQ(getKey(), 'l');
    EXPECT_FALSE(doorSession.keyFromRemote);
}

TEST_F(InputTest, ArrowKeysAdjustTheTime) {
    for (int i = 0; i < 3; ++i)
        host.key(extended(scan::up), static_cast<std::uint64_t>(10 + i));
    host.key(extended(scan::down), 20);
    localKeys("q", 30);
    EXPECT_EQ(getKey(), 'q');
    // The arrows act inside the wait and are not returned. With equal steps both ways, three up
    // and one down make 4 at 2 a press.
    EXPECT_EQ(doorSession.timeAdjust, 4);
}

TEST_F(InputTest, ExtendedKeysWithoutFunctionComeBackAsTheirCode) {
    host.key(altKeyWord('x'), 10);
    host.key(host::keycodes::functionKey(1), 20);
    host.key(extended(scan::left), 30);
    // The results are plain scan codes: 45 is X, ';' is 59 for F1 and 'K' is 75 for cursor left.
    EXPECT_EQ(getKeys(3), (std::vector<int>{45, ';', 'K'}));
}

TEST_F(InputTest, HotKeyRunsInsideTheWait) {
    // Static, because the handler is a lambda without captures; it is set to 0 again for a
    // repeated run in the same process.
    static int runs = 0;
    runs = 0;
    session::input.hotKeyHandlers['Q' - 'A'] = [] { ++runs; };
    host.key(altKeyWord('q'), 10);
    localKeys("k", 20);
    EXPECT_EQ(getKey(), 'k');
    EXPECT_EQ(runs, 1);
}

TEST_F(InputTest, CallerCannotUseHotKeys) {
    // NUL and the scan codes of ALT-D and ALT-C from the caller are plain bytes.
    auto& l = remote();
    host.environment["COMSPEC"] = "/bin/sh";
    // The length is given because the text holds NULs, at which a plain C string would end.
    l.send(std::string("\0\x20\0\x2e", 4), 10);
    EXPECT_EQ(getKeys(2), (std::vector<int>{' ', '.'}));
    EXPECT_TRUE(host.scriptedShell.runs.empty());
}

TEST_F(InputTest, LocalModeNeverReadsThePort) {
    // The line is wired without remote(), so the session stays local. Neither the waiting 'c' nor
    // the hang-up at 5 ms may have an effect before the 'L' at 100 ms.
    auto& l = host.wireLine(1);
    l.send("c", 0);
    l.hangUpAtMs = 5;
    localKeys("L", 100);
    EXPECT_EQ(getKey(), 'L');
    EXPECT_FALSE(doorSession.keyFromRemote);
}

TEST_F(InputTest, CarrierLossEndsTheRun) {
    auto& l = remote();
    l.hangUpAtMs = host.virtualClock.now + 300;
    // This late key ends the wait if the carrier loss goes unnoticed, and the clock check below
    // then fails instead of the test hanging.
    localKeys("x", 100'000);
    int code = run([&] { getKey(); });
    EXPECT_EQ(code, 0);
    EXPECT_LT(host.virtualClock.now, 300u + 1000u);
    int row = findRow("Carrier Dropped, returning to BBS.");
    ASSERT_GE(row, 1);
    EXPECT_EQ(screenText(row - 1), "");
    EXPECT_EQ(sent().find("Carrier"), std::string::npos);
}

TEST_F(InputTest, KeyWaiting) {
    EXPECT_FALSE(session::keyWaiting());
    localKeys("a", 0);
    pc::delay(1);
    EXPECT_TRUE(session::keyWaiting());
    doorSession.pushedBackKey = 'p';
    std::uint8_t k = 0;
    // The poll takes the 'a' from the keyboard, which leaves 'p' as the one key still held.
    session::pollForKey(k);
    EXPECT_FALSE(session::keyWaiting()); // the pushed-back key does not count
}

} // namespace
} // namespace kestrel
