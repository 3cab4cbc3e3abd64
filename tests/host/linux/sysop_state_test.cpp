// The door directory's private folder, the sysop's availability in it and
// the node sockets' names: what kestrel-sysop and every node share.
#include "host/linux/availability.h"
#include "host/linux/monitor_wire.h"
#include "host/linux/poller.h"
#include "host/linux/sysop_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
namespace lh = host::linuxhost;
using lh::Availability;

// Gives each test its own door directory under /tmp and keeps the descriptor of the private folder
// in it.
class SysopStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This must be a writable array, since mkdtemp puts the real name in place of the X's.
        char pattern[] = "/tmp/kestrel-sysopdir-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // A test that closes the folder itself must set it back to -1, or this would close the
        // number a second time, perhaps after it was given to something else.
        if (folder >= 0) ::close(folder);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Overwrites the stored descriptor without closing the old one, so close that first when
    // opening again. A negative result means refusal, with the reason in lastError.
    int open(bool create = true) {
        std::string error;
        folder = lh::openSysopDir(dir.string(), create, error);
        lastError = error;
        return folder;
    }
    // Uses lstat so that a symbolic link would show its own mode, and masks off the file type to
    // leave the permission bits.
    mode_t modeOf(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    fs::path dir;
    int folder = -1;
    std::string lastError;
};

TEST_F(SysopStateTest, TheFolderIsMadePrivateOrRefused) {
    // Not there and not to be created: no folder.
    EXPECT_LT(open(false), 0);
    EXPECT_FALSE(fs::exists(dir / ".kestrel"));
    ASSERT_GE(open(true), 0) << lastError;
    EXPECT_EQ(modeOf(dir / ".kestrel"), 0700u);
    ::close(folder);
    folder = -1;

    // Opened up by someone: its owner closes it again.
    ::chmod((dir / ".kestrel").c_str(), 0755);
    // Opening without create still repairs the mode of a folder that exists.
    ASSERT_GE(open(false), 0) << lastError;
    EXPECT_EQ(modeOf(dir / ".kestrel"), 0700u);
    ::close(folder);
    folder = -1;

    // A symbolic link in its place is not followed.
    fs::remove(dir / ".kestrel");
    // The target is a real directory, so an open that followed the link would succeed and the test
    // would notice.
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / ".kestrel");
    EXPECT_LT(open(false), 0);
    EXPECT_NE(lastError.find(".kestrel"), std::string::npos) << lastError;
}

TEST_F(SysopStateTest, AFolderOfAnotherUserIsRefused) {
    // Changing a folder's owner takes root, so an ordinary run skips this test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
    ASSERT_GE(open(true), 0);
    ::close(folder);
    folder = -1;
    ASSERT_EQ(::chown((dir / ".kestrel").c_str(), 65534, 65534), 0);
    ::chmod((dir / ".kestrel").c_str(), 0777);
    // Root may use it, but does not close another user's folder for them;
    // one left open to everybody is refused.
    EXPECT_LT(open(false), 0);
    EXPECT_NE(lastError.find("open to other users"), std::string::npos) << lastError;
}

// The rows run in order on one folder, so they also cover replacing one state by another, and the
// final unset has a file to remove.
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
    // Writes once more because the last row removed the file; the count of 1 below is this state
    // file alone.
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::off, error));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / ".kestrel"))
        ++entries;
    EXPECT_EQ(entries, 1);
    // Anything else in the file is no setting.
    std::ofstream(dir / ".kestrel/available") << "yes\n";
    EXPECT_EQ(lh::readAvailability(folder), Availability::unset);
}

// The clock is an argument, so the test steps through the gap without sleeping.
TEST_F(SysopStateTest, TheWatchLooksAtMostOnceInItsGap) {
    ASSERT_GE(open(), 0);
    lh::AvailabilityWatch watch;
    watch.dirFd = folder;
    std::string error;
    EXPECT_EQ(watch.current(1000), Availability::unset);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::on, error));
    // Within the gap the last answer stands; after it the new state is seen.
    EXPECT_EQ(watch.current(1000 + lh::AvailabilityWatch::checkGapMs - 1), Availability::unset);
    // The gap ends exactly at checkGapMs, and this look starts the next one, which is why the
    // later steps are full multiples.
    EXPECT_EQ(watch.current(1000 + lh::AvailabilityWatch::checkGapMs), Availability::on);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::off, error));
    EXPECT_EQ(watch.current(1000 + 2 * lh::AvailabilityWatch::checkGapMs), Availability::off);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::unset, error));
    EXPECT_EQ(watch.current(1000 + 3 * lh::AvailabilityWatch::checkGapMs), Availability::unset);
    // A watch that was given no folder answers unset and does not fail.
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
        std::uint64_t before = lh::monotonicNowMs();
        lh::waitForEvents(before + 10'000);
        EXPECT_LT(lh::monotonicNowMs() - before, 5000u);
        // Seen on the very next look, well within the gap of the stat.
        EXPECT_EQ(watch.current(++t), step.state);
    }
    // Another node's socket coming and going is no change of the state.
    std::ofstream(dir / ".kestrel" / "node-1.sock") << "";
    fs::remove(dir / ".kestrel" / "node-1.sock");
    lh::waitForEvents(lh::monotonicNowMs() + 100);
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
        lh::waitForEvents(lh::monotonicNowMs() + 2000);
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
        // The name as it comes back: tabs separate the fields and a newline ends the line, so both
        // turn into spaces, while UTF-8 bytes pass unchanged.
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
        // The parser wants the line without its newline, so the last character is cut off.
        ASSERT_TRUE(wire::parseInfoLine(line.substr(0, line.size() - 1), back)) << line;
        wire::NodeInfoLine expected = c.info;
        expected.name = c.nameBack;
        EXPECT_EQ(back, expected);
    }
    wire::NodeInfoLine info;
    // In order: nothing at all, too few fields, a word for a number, an empty number and a minus
    // sign without digits.
    for (const char* bad : {"", "1\t2\t3", "x\t2\t3\t4\tname", "1\t2\t\t4\tname", "-\t2\t3\t4\tn"})
        EXPECT_FALSE(wire::parseInfoLine(bad, info)) << bad;
}

TEST_F(SysopStateTest, DeadSocketsAreSweptLiveOnesKept) {
    ASSERT_GE(open(), 0);
    // Closing a bound Unix socket leaves its file in place. Without listen nobody can connect to
    // it, and that is how the test makes the remains of a dead node.
    auto bindAt = [&](const std::string& name, bool listen) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = lh::pathInDir(folder, name);
        // The extra byte copies the terminating zero; the path with it has to fit into sun_path.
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
    // Listing does the sweeping as well. The order is by number, not by text, which would put 200
    // before 30, nor by age, since node 30 was bound last.
    EXPECT_EQ(lh::wire::nodeSockets(folder),
              (std::vector<std::string>{"node-30.sock", "node-200.sock"}));
    EXPECT_FALSE(fs::exists(dir / ".kestrel/node-100.sock"));
    EXPECT_TRUE(fs::exists(dir / ".kestrel/node-x.sock"));
    ::close(live);
    ::close(live2);
}

} // namespace
} // namespace kestrel
