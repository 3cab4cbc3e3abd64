// The PC speaker's WAV file, written when the run ends: a file that cannot be
// written is named on standard error, which the board logs, with the
// system's reason, whether the open fails or the writing does.
#include "process/launch.h"
#include "support/door_sys.h"
#include "support/node_directory.h"
#include "support/read_until.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel {
namespace {

class SpeakerProcessTest : public test::NodeDirectoryTest {
protected:
    // Runs the door on a board's socketpair with `speaker` as its --speaker
    // value; the caller hangs up once the door has greeted it. Gives the
    // door's standard error.
    std::string run(const std::string& speaker) {
        write("DOOR.SYS", test::doorSys(1, 60));
        int sv[2], e[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        EXPECT_EQ(::pipe2(e, O_CLOEXEC), 0);
        test::Launch l;
        l.argv = {KESTREL_BINARY,         "--console=none",    "--scroll-lock=off",
                  "--speaker=" + speaker, "/P" + dir.string(), "/N1"};
        l.cwd = dir;
        l.in = l.out = sv[1];
        l.err = e[1];
        l.closeOthers = true;
        pid_t pid = test::launch(l);
        ::close(sv[1]);
        ::close(e[1]);
        std::string out, err;
        test::readUntil(sv[0], out, "\x1b", 10'000); // the first screen
        ::close(sv[0]);                              // the caller hangs up
        int status = test::waitEnd(pid, std::chrono::seconds(15),
                                   [&] { test::readUntil(e[0], err, "\x01never", 20); });
        if (status == -1) ADD_FAILURE() << "the door did not end after the hang-up";
        test::readUntil(e[0], err, "\x01never", 50);
        ::close(e[0]);
        return err;
    }
};

TEST_F(SpeakerProcessTest, AWavFileThatCannotBeWrittenIsNamedWithTheReason) {
    struct Case {
        const char* name;
        std::string path;
        std::string line;
    };
    const std::string missing = (dir / "gone" / "tones.wav").string();
    const Case cases[] = {
        {"a folder that is not there", missing,
         "kestrel: cannot write " + missing + ": No such file or directory\n"},
        {"a device that takes nothing", "/dev/full",
         "kestrel: cannot write /dev/full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run("wav:" + c.path), c.line);
    }
}

} // namespace
} // namespace kestrel
