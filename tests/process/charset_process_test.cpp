// The caller's stream of the real program in both character sets, on a
// board's socketpair: code page 437 (the default) keeps the form feed and
// ANSI music as they are; --charset=utf8 clears an ANSI caller's screen with
// ESC [ H ESC [ 2 J and leaves the music out.
#include "process/launch.h"
#include "support/door_sys.h"
#include "support/node_directory.h"
#include "support/read_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kestrel {
namespace {

const std::string prompt = "Press any key to return to the BBS...";
const std::string tune = "\x1b[MFT120L16CDE\x0e";

class CharsetProcessTest : public test::NodeDirectoryTest {
protected:
    void SetUp() override {
        NodeDirectoryTest::SetUp();
        write("DOOR.SYS", test::doorSys(1, 30));
        // Not available (--scroll-lock=off) and an ANSI caller: NOTAVAIL.CLR.
        write("NOTAVAIL.CLR", tune + "\x1b[1;32m\xB0 Away\x1b[0m\r\n");
    }

    // The whole caller's stream of one run, ended by a key at the prompt.
    std::string callerStream(const std::vector<std::string>& options, int& code) {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        test::Launch l;
        l.argv = {KESTREL_BINARY, "/N1", "/P" + dir.string(), "--scroll-lock=off"};
        l.argv.insert(l.argv.end(), options.begin(), options.end());
        l.in = l.out = sv[1];
        l.closeOthers = true;
        l.cwd = dir;
        pid_t pid = test::launch(l);
        ::close(sv[1]);
        std::string got;
        EXPECT_TRUE(test::readUntil(sv[0], got, prompt, 15000)) << got;
        EXPECT_EQ(::write(sv[0], "x", 1), 1);
        test::readUntil(sv[0], got, "\x01never", 5000); // to the end of the run
        int status = -1;
        ::waitpid(pid, &status, 0);
        ::close(sv[0]);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return got;
    }

    static std::size_t count(const std::string& in, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1))
            ++n;
        return n;
    }
};

TEST_F(CharsetProcessTest, CodePage437KeepsTheFormFeedAndTheMusic) {
    int code = -1;
    std::string s = callerStream({}, code);
    EXPECT_EQ(code, 0);
    // Two clear screens: before the banner and before the closing credits.
    EXPECT_EQ(count(s, "\x0c"), 2u);
    EXPECT_LT(s.find('\x0c'), s.find("\xFE \xFE \xFE "));
    EXPECT_LT(s.rfind('\x0c'), s.find("Thanks for using"));
    EXPECT_EQ(count(s, "\x1b[2J"), 0u);
    EXPECT_EQ(count(s, tune + "\x1b[1;32m\xB0 Away"), 1u) << "the file's bytes as they are";
}

TEST_F(CharsetProcessTest, Utf8ClearsWithAnsiAndLeavesTheMusicOut) {
    int code = -1;
    std::string s = callerStream({"--charset=utf8"}, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(count(s, "\x0c"), 0u);
    EXPECT_EQ(count(s, "\x1b[H\x1b[2J"), 2u);
    // The banner's squares, U+25A0, and the credits come after a clear each.
    EXPECT_LT(s.find("\x1b[H\x1b[2J"), s.find("\xE2\x96\xA0 \xE2\x96\xA0 \xE2\x96\xA0 "));
    EXPECT_LT(s.rfind("\x1b[H\x1b[2J"), s.find("Thanks for using"));
    EXPECT_EQ(count(s, "\x1b[M"), 0u);
    EXPECT_EQ(count(s, "CDE"), 0u) << "no notes as text";
    // The colour right after the tune, and the shade glyph U+2591 in UTF-8.
    EXPECT_EQ(count(s, "\x1b[1;32m\xE2\x96\x91 Away"), 1u);
}

} // namespace
} // namespace kestrel
