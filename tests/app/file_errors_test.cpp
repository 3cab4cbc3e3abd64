// A file the door needs that is there but will not do what the door needs
// (open, read, write): the sysop's screen keeps the door's own words, and
// standard error, which the board logs, says what failed, where and why.
// The faults come from a file system that refuses what a test names, as
// another user's files or a full disk would: as root, permissions deny nothing.
#include "app/log_file.h"
#include "app/startup_console.h"
#include "host/linux/files.h"
#include "scenarios/door_scenario.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kestrel {
namespace {

// The Linux file system, with refusals: opens of `denied` (any case) fail
// as another user's file does; reads of `unreadable` and writes to
// `unwritable` fail as a bad disk and a full disk do.
struct RefusingFiles final : host::Files {
    host::Files& real = host::linuxhost::linuxFiles();
    std::string denied;
    bool deniedOnlyForWriting = false;
    std::string unreadable;
    std::string unwritable;

    std::map<int, std::string> names; // open descriptor -> file name, upper case
    std::string reason;               // of a refusal made here

    void refuseNothing() {
        denied.clear();
        deniedOnlyForWriting = false;
        unreadable.clear();
        unwritable.clear();
    }

    static std::string nameOf(const std::string& path) {
        std::string name = path.substr(path.find_last_of('/') + 1);
        for (char& ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return name;
    }
    std::uint16_t refuse(std::uint16_t dosCode, const char* why) {
        reason = why;
        return dosCode;
    }

    std::uint16_t open(const std::string& path, const host::files::OpenRequest& request,
                       int& fd) override {
        reason.clear();
        std::string name = nameOf(path);
        if (name == denied &&
            (!deniedOnlyForWriting || request.access != host::files::Access::read))
            return refuse(5, "Permission denied");
        std::uint16_t e = real.open(path, request, fd);
        if (e == 0) names[fd] = name;
        return e;
    }
    std::uint16_t read(int fd, void* buffer, std::size_t count, std::size_t& got) override {
        reason.clear();
        got = 0;
        if (names[fd] == unreadable) return refuse(30, "Input/output error");
        return real.read(fd, buffer, count, got);
    }
    std::uint16_t write(int fd, const void* buffer, std::size_t count,
                        std::size_t& wrote) override {
        reason.clear();
        wrote = 0;
        if (names[fd] == unwritable) return refuse(39, "No space left on device");
        return real.write(fd, buffer, count, wrote);
    }
    std::uint16_t seek(int fd, std::int64_t offset, int whence, std::uint64_t& position) override {
        reason.clear();
        return real.seek(fd, offset, whence, position);
    }
    std::uint16_t truncate(int fd, std::uint64_t length) override {
        reason.clear();
        return real.truncate(fd, length);
    }
    std::uint16_t close(int fd) override {
        reason.clear();
        names.erase(fd);
        return real.close(fd);
    }
    std::uint16_t lockExclusive(int fd) override { return real.lockExclusive(fd); }
    std::uint16_t unlock(int fd) override { return real.unlock(fd); }
    bool listDirectory(const std::string& path, std::vector<std::string>& list) override {
        return real.listDirectory(path, list);
    }
    bool isDirectory(const std::string& path) override { return real.isDirectory(path); }
    bool exists(const std::string& path) override { return real.exists(path); }
    std::string absolute(const std::string& path) override { return real.absolute(path); }
    std::string failureReason() override { return reason.empty() ? real.failureReason() : reason; }
};

const std::string halted = "Kestrel - Version 1.00 - Halted!";

class FileErrorsTest : public test::DoorScenario {
protected:
    void SetUp() override {
        DoorScenario::SetUp();
        host.files = &files;
    }
    std::string path(const char* name) const { return (nodeDir / name).string(); }
    bool onScreen(const std::string& row) {
        return rowWith(row) >= 0 && screenText(rowWith(row)) == row;
    }

    RefusingFiles files;
};

TEST_F(FileErrorsTest, ARequiredFileThatIsThereButNotWritableIsNotFoundOnScreenAndDeniedOnStderr) {
    struct Case {
        const char* name;
        const char* file;
        bool onlyWriting;
    } cases[] = {
        {"message file", "AVAIL.MSG", true},
        {"message file, not even readable", "NOTAVAIL.CLR", false},
        {"configuration file", "KESTREL.CTL", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        host.reports.clear();
        files.refuseNothing();
        files.denied = c.file;
        files.deniedOnlyForWriting = c.onlyWriting;
        EXPECT_EQ(runDoor(), 1);
        const std::string reason = std::string(c.file) + " Not Found!";
        EXPECT_TRUE(onScreen("\xFE " + reason));
        EXPECT_TRUE(
            onScreen("This program MUST have access to " + std::string(c.file) + " to operate"));
        EXPECT_EQ(host.reports, (std::vector<std::string>{reason + ": cannot write " +
                                                          path(c.file) + ": Permission denied"}));
        ASSERT_GE(logTexts().size(), 2u);
        EXPECT_EQ(logTexts()[logTexts().size() - 2], reason) << "the log keeps the door's words";
        EXPECT_EQ(logTexts().back(), halted);
    }
}

TEST_F(FileErrorsTest, AFileThatIsNotThereSaysSo) {
    std::filesystem::remove(nodeDir / "NOTAVAIL.MSG");
    EXPECT_EQ(runDoor(), 1);
    EXPECT_TRUE(onScreen("\xFE NOTAVAIL.MSG Not Found!"));
    EXPECT_EQ(host.reports,
              (std::vector<std::string>{"NOTAVAIL.MSG Not Found!: " + path("NOTAVAIL.MSG") +
                                        ": No such file or directory"}));
}

TEST_F(FileErrorsTest, RunTimeErrorsSayWhatFailedBesideTheDosWordsOnScreen) {
    struct Case {
        const char* name;
        std::function<void()> fault;
        int code;
        std::string screen; // the run-time error line on the local screen
        std::string stderrLine;
    } cases[] = {
        {"the log cannot be created", [this] { files.denied = "KESTREL.LOG"; }, 5,
         "Runtime error 5: File access denied",
         "cannot write " + path("KESTREL.LOG") +
             ": Permission denied (Runtime error 5: File access denied)"},
        {"the disk is full for the log", [this] { files.unwritable = "KESTREL.LOG"; }, 39,
         "Runtime error 39: Disk full",
         "cannot write " + path("KESTREL.LOG") +
             ": No space left on device (Runtime error 39: Disk full)"},
        // Not available and an ANSI caller: NOTAVAIL.CLR is the one shown.
        {"the message file cannot be read", [this] { files.unreadable = "NOTAVAIL.CLR"; }, 30,
         "Runtime error 30: Disk read error",
         "cannot read " + path("NOTAVAIL.CLR") +
             ": Input/output error (Runtime error 30: Disk read error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        host.reports.clear();
        files.refuseNothing();
        c.fault();
        EXPECT_EQ(runDoor(), c.code);
        EXPECT_GE(rowWith(c.screen), 0) << "the DOS words stay on the screen";
        EXPECT_EQ(host.reports, (std::vector<std::string>{c.stderrLine}));
    }
}

TEST_F(FileErrorsTest, ADropFileThatIsThereButNotReadable) {
    files.denied = "DORINFO1.DEF";
    EXPECT_EQ(runDoor(), 0);
    EXPECT_TRUE(onScreen("ERROR: Can't open DORINFO1.DEF"));
    EXPECT_EQ(host.reports,
              (std::vector<std::string>{"Can't open DORINFO1.DEF: cannot read " +
                                        path("DORINFO1.DEF") + ": Permission denied"}));
}

TEST_F(FileErrorsTest, AnErrorWithNoFileOperationBehindItBorrowsNoEarlierFailure) {
    // The check that finds no log fails an open; a line written to the log
    // while it is closed is the door's own error (103), not that open's.
    EXPECT_FALSE(app::fileAvailable("KESTREL.LOG"));
    EXPECT_EQ(run([] { app::writeLogLine("lost"); }), 103);
    EXPECT_EQ(host.reports, (std::vector<std::string>{"Runtime error 103: File not open"}));
}

} // namespace
} // namespace kestrel
