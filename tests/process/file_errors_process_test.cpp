// The real program in a door directory its user may not write, as when the
// sysop copies the example node as root and the board runs the door as its
// own user: the run ends as the door always has, and standard error, which
// the board logs, says which file and why. As root the door runs as nobody
// (65534), for root's own permissions deny nothing; otherwise the files are
// made read-only.
#include "process/launch.h"
#include "support/node_directory.h"
#include "support/read_until.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

constexpr uid_t boardUser = 65534; // nobody

class FileErrorsProcessTest : public test::NodeDirectoryTest {
protected:
    void SetUp() override {
        NodeDirectoryTest::SetUp();
        write("DOOR.SYS", "COM1:\r\n");
        asRoot = ::geteuid() == 0;
        // Readable for the board's user; as root, owned by root and not theirs.
        ::chmod(dir.c_str(), 0755);
    }

    // Takes write permission away from `name` (the directory itself for ".")
    // for the user the door runs as.
    void notWritable(const char* name) {
        fs::path p = std::string(name) == "." ? dir : dir / name;
        if (!asRoot) ::chmod(p.c_str(), fs::is_directory(p) ? 0555 : 0444);
        // As root, the 0755 and 0644 of root's own files already deny nobody.
    }
    void writableByAll(const char* name) { ::chmod((dir / name).c_str(), 0666); }

    // Runs the door under a board's socketpair, as the board's user; gives
    // the exit code and standard error.
    int run(std::string& err) {
        test::Launch l;
        l.argv = {KESTREL_BINARY, "/N1", "/P" + dir.string()};
        l.closeOthers = true;
        if (asRoot) l.user = boardUser;
        l.cwd = dir;
        test::Ended e = test::runToEnd(l, std::chrono::seconds(15));
        err = e.err;
        return e.code;
    }

    bool asRoot = false;
};

TEST_F(FileErrorsProcessTest, FilesTheBoardsUserCannotWriteAreNamedWithTheReason) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int code;
        const char* before; // standard error, whole: before the path
        const char* file;
        const char* after;
    } cases[] = {
        {"no log yet, and a directory the user cannot write to", [this] { notWritable("."); }, 5,
         "kestrel: cannot write ", "KESTREL.LOG",
         ": Permission denied (Runtime error 5: File access denied)\n"},
        {"a log the user may write, and a message file not theirs",
         [this] {
             write("KESTREL.LOG", " \r\n");
             writableByAll("KESTREL.LOG");
             notWritable("AVAIL.CLR");
         },
         1, "kestrel: AVAIL.CLR Not Found!: cannot write ", "AVAIL.CLR", ": Permission denied\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown(); // a fresh node directory for each case
        SetUp();
        c.prepare();
        std::string err;
        EXPECT_EQ(run(err), c.code);
        // As root the board's user is not the door directory's owner, so the node also says
        // once that it runs with no monitor; that line is another rule's and is left aside.
        const std::string noMonitor = "kestrel: no monitor for kestrel-sysop";
        if (err.rfind(noMonitor, 0) == 0 && err.find('\n') != std::string::npos)
            err.erase(0, err.find('\n') + 1);
        EXPECT_EQ(err, c.before + (dir / c.file).string() + c.after);
    }
}

} // namespace
} // namespace kestrel
