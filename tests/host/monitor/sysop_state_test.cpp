// The door directory's private folder, the sysop's availability in it and
// the node sockets' names: what kestrel-sysop and every node share.
#include "host/linux/poller.h"
#include "host/monitor/availability.h"
#include "host/monitor/monitor_wire.h"
#include "host/monitor/sysop_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
namespace lh = host::monitor;
namespace linuxhost = host::linuxhost;
using lh::Availability;

class SysopStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrel-sysopdir-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        if (folder >= 0) ::close(folder);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    int open(bool create = true) {
        std::string error;
        folder = lh::openSysopDir(dir.string(), create, error);
        lastError = error;
        return folder;
    }
    mode_t modeOf(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    fs::path dir;
    int folder = -1;
    std::string lastError;
};

TEST_F(SysopStateTest, TheFolderIsTrustedOnlyAsItsOwnerMadeIt) {
    // Not there and not to be created: no folder.
    lh::SysopDirFailure why{};
    std::string error;
    EXPECT_LT(lh::openSysopDir(dir.string(), false, error, &why), 0);
    EXPECT_EQ(why, lh::SysopDirFailure::absent);
    EXPECT_FALSE(fs::exists(dir / ".kestrel"));
    ASSERT_GE(open(true), 0) << lastError;
    EXPECT_EQ(modeOf(dir / ".kestrel"), 0700u);
    ::close(folder);
    folder = -1;

    // A missing door directory is its own failure, not "no folder yet".
    EXPECT_LT(lh::openSysopDir((dir / "gone").string(), false, error, &why), 0);
    EXPECT_EQ(why, lh::SysopDirFailure::noDoorDir);
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"opened up to others", [&] { ::chmod((dir / ".kestrel").c_str(), 0755); },
         "mode 0755, not 0700"},
        {"a symbolic link",
         [&] {
             fs::create_directory(dir / "elsewhere");
             ::chmod((dir / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(dir / "elsewhere", dir / ".kestrel");
         },
         "is a symbolic link"},
        {"a regular file", [&] { std::ofstream(dir / ".kestrel") << "x"; }, "is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(dir / ".kestrel", ec);
        fs::remove_all(dir / "elsewhere", ec);
        fs::create_directory(dir / ".kestrel");
        ::chmod((dir / ".kestrel").c_str(), 0700);
        if (std::string(c.name) != "opened up to others") fs::remove(dir / ".kestrel");
        c.make();
        // Refused as it is, also where it was to be created, and left alone.
        for (bool create : {false, true}) {
            EXPECT_LT(lh::openSysopDir(dir.string(), create, error, &why), 0);
            EXPECT_EQ(why, lh::SysopDirFailure::untrusted);
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / ".kestrel")));
    }
}

TEST_F(SysopStateTest, AFolderOrSocketOfAnotherUserIsRefusedEvenByRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    const uid_t nobody = 65534;
    std::string error;
    lh::SysopDirFailure why{};
    // Someone who may write to root's door directory made the folder first.
    ASSERT_EQ(::mkdir((dir / ".kestrel").c_str(), 0700), 0);
    ASSERT_EQ(::chown((dir / ".kestrel").c_str(), nobody, nobody), 0);
    for (bool create : {false, true}) {
        EXPECT_LT(lh::openSysopDir(dir.string(), create, error, &why), 0);
        EXPECT_EQ(why, lh::SysopDirFailure::untrusted);
        EXPECT_NE(error.find("belongs to nobody, not to the door directory's owner root"),
                  std::string::npos)
            << error;
    }
    // Given to the door directory's owner it is the nodes' folder, for root
    // as for them; one socket of another user in it spoils it again.
    ASSERT_EQ(::chown(dir.c_str(), nobody, nobody), 0);
    ASSERT_GE(open(false), 0) << lastError;
    EXPECT_EQ(lh::sysopDirOwner(folder), nobody);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = lh::pathInDir(folder, "node-1.sock");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ::close(folder);
    folder = -1;
    EXPECT_LT(lh::openSysopDir(dir.string(), false, error, &why), 0);
    EXPECT_EQ(why, lh::SysopDirFailure::untrusted);
    EXPECT_NE(error.find(".kestrel/node-1.sock belongs to root"), std::string::npos) << error;
    ASSERT_EQ(::lchown((dir / ".kestrel/node-1.sock").c_str(), nobody, nobody), 0);
    EXPECT_GE(open(false), 0) << lastError;
}

TEST_F(SysopStateTest, RootMakesTheFolderForTheDoorsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the door directory to another user";
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    ASSERT_GE(open(true), 0) << lastError;
    struct stat st {};
    ASSERT_EQ(::lstat((dir / ".kestrel").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(SysopStateTest, AvailabilityIsWrittenReadAndCleared) {
    ASSERT_GE(open(), 0);
    EXPECT_EQ(lh::readAvailability(folder), Availability::unset);
    struct Case {
        Availability set;
        const char* file; // nullptr: no file
    } cases[] = {{Availability::on, "on\n"},
                 {Availability::off, "off\n"},
                 {Availability::on, "on\n"},
                 {Availability::unset, nullptr}};
    for (const auto& c : cases) {
        std::string error;
        ASSERT_TRUE(lh::writeAvailability(folder, c.set, error)) << error;
        EXPECT_EQ(lh::readAvailability(folder), c.set);
        if (c.file == nullptr) {
            EXPECT_FALSE(fs::exists(dir / ".kestrel/available"));
        } else {
            std::ifstream in(dir / ".kestrel/available");
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            EXPECT_EQ(text, c.file);
            EXPECT_EQ(modeOf(dir / ".kestrel/available"), 0600u);
        }
    }
    // Only the state file is left behind, no temporary one.
    std::string error;
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::off, error));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / ".kestrel"))
        ++entries;
    EXPECT_EQ(entries, 1);
    // Anything else in the file is no setting.
    std::ofstream(dir / ".kestrel/available") << "yes\n";
    EXPECT_EQ(lh::readAvailability(folder), Availability::unset);
}

TEST_F(SysopStateTest, AnAvailabilityThatIsNoSmallFileIsNotUsed) {
    ASSERT_GE(open(), 0);
    const fs::path file = dir / ".kestrel/available";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "is not a regular file"},
        {"a folder", [&] { fs::create_directory(file); }, "is not a regular file"},
        {"a symbolic link",
         [&] {
             std::ofstream(dir / "target") << "on\n";
             fs::create_symlink(dir / "target", file);
         },
         "is a symbolic link"},
        {"too big", [&] { std::ofstream(file) << std::string(4096, 'o'); }, "4096 bytes"},
        {"neither word", [&] { std::ofstream(file) << "yes\n"; }, "holds neither on nor off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(file, ec);
        c.make();
        lh::AvailabilityRead r = lh::readAvailabilityFile(folder);
        EXPECT_EQ(r.state, Availability::unset);
        EXPECT_TRUE(r.error.starts_with(".kestrel/available ")) << r.error;
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        // The watch a node keeps says the same, without hanging on a FIFO.
        lh::AvailabilityWatch watch;
        watch.dirFd = folder;
        EXPECT_EQ(watch.current(1), Availability::unset);
        EXPECT_TRUE(watch.told);
    }
    // Written anew, the state is good again.
    std::string error;
    fs::remove_all(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::on, error)) << error;
    lh::AvailabilityRead r = lh::readAvailabilityFile(folder);
    EXPECT_EQ(r.state, Availability::on);
    EXPECT_EQ(r.error, "");
    if (::geteuid() == 0) {
        // A file of another user in the folder is not the owner's setting.
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        r = lh::readAvailabilityFile(folder);
        EXPECT_EQ(r.state, Availability::unset);
        EXPECT_NE(r.error.find("belongs to uid 65534"), std::string::npos) << r.error;
    }
}

TEST_F(SysopStateTest, TheWatchLooksAtMostOnceInItsGap) {
    ASSERT_GE(open(), 0);
    lh::AvailabilityWatch watch;
    watch.dirFd = folder;
    std::string error;
    EXPECT_EQ(watch.current(1000), Availability::unset);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::on, error));
    // Within the gap the last answer stands; after it the new state is seen.
    EXPECT_EQ(watch.current(1000 + lh::AvailabilityWatch::checkGapMs - 1), Availability::unset);
    EXPECT_EQ(watch.current(1000 + lh::AvailabilityWatch::checkGapMs), Availability::on);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::off, error));
    EXPECT_EQ(watch.current(1000 + 2 * lh::AvailabilityWatch::checkGapMs), Availability::off);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::unset, error));
    EXPECT_EQ(watch.current(1000 + 3 * lh::AvailabilityWatch::checkGapMs), Availability::unset);
    lh::AvailabilityWatch none;
    EXPECT_EQ(none.current(5000), Availability::unset);
}

TEST_F(SysopStateTest, AChangeWakesAWaitAndIsSeenAtOnce) {
    ASSERT_GE(open(), 0);
    lh::AvailabilityWatch watch;
    watch.dirFd = folder;
    EXPECT_EQ(watch.current(1000), Availability::unset);
    ASSERT_GE(watch.notifyFd, 0) << "inotify is there on this machine";
    EXPECT_EQ(watch.wakeAtMs(), std::nullopt) << "watched: no wake-up of its own";
    struct Step {
        const char* name;
        Availability state;
    } steps[] = {
        {"on", Availability::on}, {"off", Availability::off}, {"auto", Availability::unset}};
    std::uint64_t t = 1000;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        std::string error;
        ASSERT_TRUE(lh::writeAvailability(folder, step.state, error)) << error;
        // A wait that would last ten seconds ends for the change.
        std::uint64_t before = linuxhost::monotonicNowMs();
        linuxhost::waitForEvents(before + 10'000);
        EXPECT_LT(linuxhost::monotonicNowMs() - before, 5000u);
        // Seen on the very next look, well within the gap of the stat.
        EXPECT_EQ(watch.current(++t), step.state);
    }
    // Another node's socket coming and going is no change of the state.
    std::ofstream(dir / ".kestrel" / "node-1.sock") << "";
    fs::remove(dir / ".kestrel" / "node-1.sock");
    linuxhost::waitForEvents(linuxhost::monotonicNowMs() + 100);
    EXPECT_FALSE(watch.changed);
}

TEST_F(SysopStateTest, WithoutInotifyTheWatchStatsOnceASecond) {
    // The watched folder renamed away: its events are gone for good.
    {
        SCOPED_TRACE("folder moved");
        ASSERT_GE(open(), 0);
        lh::AvailabilityWatch watch;
        watch.dirFd = folder;
        EXPECT_EQ(watch.current(1000), Availability::unset);
        ASSERT_GE(watch.notifyFd, 0);
        fs::rename(dir / ".kestrel", dir / ".moved");
        linuxhost::waitForEvents(linuxhost::monotonicNowMs() + 2000);
        EXPECT_LT(watch.notifyFd, 0);
        // The next look is a stat, and a waiting node wakes for it.
        EXPECT_EQ(watch.current(1001), Availability::unset);
        ASSERT_TRUE(watch.wakeAtMs().has_value());
        EXPECT_EQ(*watch.wakeAtMs(), 1001 + lh::AvailabilityWatch::slowCheckMs);
        std::string error;
        ASSERT_TRUE(lh::writeAvailability(folder, Availability::on, error)) << error;
        EXPECT_EQ(watch.current(1001 + lh::AvailabilityWatch::checkGapMs), Availability::on);
        fs::rename(dir / ".moved", dir / ".kestrel");
    }
    // A descriptor inotify cannot watch as a folder: no watch at all.
    {
        SCOPED_TRACE("no watch to be had");
        std::ofstream(dir / "plain") << "x";
        int file = ::open((dir / "plain").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        lh::AvailabilityWatch watch;
        watch.dirFd = file;
        EXPECT_EQ(watch.current(1500), Availability::unset);
        EXPECT_LT(watch.notifyFd, 0);
        ASSERT_TRUE(watch.wakeAtMs().has_value());
        EXPECT_EQ(*watch.wakeAtMs(), 1500 + lh::AvailabilityWatch::slowCheckMs);
        ::close(file);
    }
}

TEST(MonitorWireTest, InfoLinesRoundTrip) {
    namespace wire = lh::wire;
    struct Case {
        const char* name;
        wire::NodeInfoLine info;
        const char* nameBack;
    } cases[] = {
        {"a caller", {3, 42, 1766520000, 1, "EDDA MARSH"}, "EDDA MARSH"},
        {"still starting", {0, 0, 1766520000, 0, ""}, ""},
        {"UTF-8 and tabs in the name", {12, -5, 7, 2, "J\xC3\xB6rn\tA\nB"}, "J\xC3\xB6rn A B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = wire::formatInfoLine(c.info);
        ASSERT_TRUE(line.ends_with("\n"));
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
        wire::NodeInfoLine back;
        ASSERT_TRUE(wire::parseInfoLine(line.substr(0, line.size() - 1), back)) << line;
        wire::NodeInfoLine expected = c.info;
        expected.name = c.nameBack;
        EXPECT_EQ(back, expected);
    }
    wire::NodeInfoLine info;
    for (const char* bad : {"", "1\t2\t3", "x\t2\t3\t4\tname", "1\t2\t\t4\tname", "-\t2\t3\t4\tn"})
        EXPECT_FALSE(wire::parseInfoLine(bad, info)) << bad;
}

TEST_F(SysopStateTest, DeadSocketsAreSweptLiveOnesKept) {
    ASSERT_GE(open(), 0);
    auto bindAt = [&](const std::string& name, bool listen) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = lh::pathInDir(folder, name);
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        if (listen) {
            EXPECT_EQ(::listen(fd, 4), 0);
        }
        return fd;
    };
    int live = bindAt("node-200.sock", true);
    int dead = bindAt("node-100.sock", false); // as a killed node leaves it
    ::close(dead);
    int other = bindAt("node-x.sock", false); // not a node's name: not touched
    ::close(other);
    int live2 = bindAt("node-30.sock", true);
    EXPECT_EQ(lh::wire::nodeSockets(folder),
              (std::vector<std::string>{"node-30.sock", "node-200.sock"}));
    EXPECT_FALSE(fs::exists(dir / ".kestrel/node-100.sock"));
    EXPECT_TRUE(fs::exists(dir / ".kestrel/node-x.sock"));
    ::close(live);
    ::close(live2);
}

} // namespace
} // namespace kestrel
