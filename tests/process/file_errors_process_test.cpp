// The real program in a door directory its user may not write, as when the
// sysop copies the example node as root and the board runs the door as its
// own user: the run ends as the door always has, and standard error, which
// the board logs, says which file and why. As root the door runs as nobody
// (65534), for root's own permissions deny nothing; otherwise the files are
// made read-only.
#include "process/program_exec.h"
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
        int sv[2], e[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        EXPECT_EQ(::pipe2(e, O_CLOEXEC), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(sv[1], 0);
            ::dup2(sv[1], 1);
            ::dup2(e[1], 2);
            ::close_range(3, ~0u, 0);
            if (asRoot && (::setgroups(0, nullptr) != 0 || ::setgid(boardUser) != 0 ||
                           ::setuid(boardUser) != 0))
                ::_exit(122);
            if (::chdir(dir.c_str()) != 0) ::_exit(120);
            std::string binary = KESTREL_BINARY, n = "/N1", p = "/P" + dir.string();
            char* argv[] = {binary.data(), n.data(), p.data(), nullptr};
            kestrel::test::execProgram(argv[0], argv);
            ::_exit(121);
        }
        ::close(sv[1]);
        ::close(e[1]);
        auto since = std::chrono::steady_clock::now();
        int status = -1;
        std::string out;
        for (;;) {
            test::readUntil(sv[0], out, "\x01never", 20);
            test::readUntil(e[0], err, "\x01never", 1);
            if (::waitpid(pid, &status, WNOHANG) == pid) break;
            if (std::chrono::steady_clock::now() - since > std::chrono::seconds(15)) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
        }
        test::readUntil(e[0], err, "\x01never", 50);
        ::close(sv[0]);
        ::close(e[0]);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
