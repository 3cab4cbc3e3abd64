// The door directory's private folder, the sysop's availability in it and
// the node sockets' names: what kestrel-sysop and every node share.
#include "host/linux/poller.h"
#include "host/monitor/availability.h"
#include "host/monitor/node_sockets.h"
#include "host/monitor/sysop_dir.h"
#include "support/descriptors.h"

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
#include <vector>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
namespace lh = host::monitor;
namespace linuxhost = host::linuxhost;
using lh::Availability;

// The fixture gives each test an empty door directory under /tmp. The tests reach its private
// folder through the descriptor in `folder`, and TearDown closes whatever is still there. A test
// that closes the descriptor by hand sets `folder` back to -1, or the same number would be closed
// twice.
class SysopStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrel-sysopdir-XXXXXX";
        // mkdtemp writes the generated name over the six X's, so `pattern` has to be a writable
        // array, and `dir` is taken from it after the call.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // -1 stands for no open folder, as after a refused open() or in a test that did not call
        // it.
        if (folder >= 0) ::close(folder);
        std::error_code ec;
        // With an error code the removal does not throw, so a leftover that cannot be removed does
        // not raise an exception in TearDown.
        fs::remove_all(dir, ec);
    }
    // Opens the folder for the test's own use. release() takes the descriptor out of the result,
    // so it outlives this call and belongs to the fixture. On failure it returns -1 and keeps the
    // text in `lastError`. A second call overwrites `folder`, so the descriptor held before has to
    // be closed first.
    int open(bool create = true) {
        auto opened = lh::openSysopDir(dir.string(), create);
        lastError = opened ? "" : opened.error().text;
        folder = opened ? opened->release() : -1;
        return folder;
    }
    // The folder of `doorDir` is refused; `why` and `error` say how.
    static bool refused(const fs::path& doorDir, bool create, lh::SysopDirFailure& why,
                        std::string& error) {
        // The result stays local and `folder` is not touched, so this can be called between uses
        // of open(). When the folder does open, `why` and `error` keep their earlier values, and a
        // caller reads them after a true return.
        auto opened = lh::openSysopDir(doorDir.string(), create);
        if (opened) return false;
        why = opened.error().kind;
        error = opened.error().text;
        return true;
    }
    mode_t modeOf(const fs::path& p) {
        // lstat looks at the entry itself, not at what a link points to. The mask drops the file
        // type and keeps the permission, setuid, setgid and sticky bits: a folder's 040700 becomes
        // 0700. If lstat fails, the zeroed struct gives mode 0.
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
    // This comes before the creating open(), while there is still no folder; the exists check
    // after it shows that looking alone made none.
    EXPECT_TRUE(refused(dir, false, why, error));
    EXPECT_EQ(why, lh::SysopDirFailure::absent);
    EXPECT_FALSE(fs::exists(dir / ".kestrel"));
    ASSERT_GE(open(true), 0) << lastError;
    EXPECT_EQ(modeOf(dir / ".kestrel"), 0700u);
    ::close(folder);
    // The number may soon be given to another descriptor, which TearDown would then close in its
    // place.
    folder = -1;

    // A missing door directory is its own failure, not "no folder yet".
    EXPECT_TRUE(refused(dir / "gone", false, why, error));
    EXPECT_EQ(why, lh::SysopDirFailure::noDoorDir);
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    // `make` puts something unsuitable in the folder's place, and `says` is a part of the message
    // that has to name it.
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
        // Clears what the round before left. Removing a symbolic link leaves its target in place,
        // so "elsewhere" is removed separately.
        fs::remove_all(dir / ".kestrel", ec);
        fs::remove_all(dir / "elsewhere", ec);
        fs::create_directory(dir / ".kestrel");
        ::chmod((dir / ".kestrel").c_str(), 0700);
        // The first case alters a proper folder; the other two put something else under its name,
        // so the name has to be free. The std::string makes this a comparison of text, not of
        // pointers.
        if (std::string(c.name) != "opened up to others") fs::remove(dir / ".kestrel");
        c.make();
        // Refused as it is, also where it was to be created, and left alone.
        for (bool create : {false, true}) {
            EXPECT_TRUE(refused(dir, create, why, error));
            EXPECT_EQ(why, lh::SysopDirFailure::untrusted);
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
        // symlink_status does not follow links, so in the link case it is the link itself that
        // must still be there after both refusals.
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir / ".kestrel")));
    }
}

// Goes through the refusals one by one and checks kind, errno and descriptor count. The kinds
// group several errnos: ELOOP, ENOTDIR and EPERM all come with `untrusted`, while ENOENT comes
// with `noDoorDir` or `absent`, depending on which directory is missing.
TEST_F(SysopStateTest, EveryRefusalCarriesItsErrnoAndKeepsNoDescriptor) {
    const bool root = ::geteuid() == 0;
    // The uid Linux systems commonly give to nobody; here it serves as a user other than root.
    const uid_t nobody = 65534;
    const fs::path kestrel = dir / ".kestrel";
    // The mode create_directory gives depends on the umask, so chmod sets exactly 0700. A case
    // built on this folder is then refused for what it changes afterwards.
    auto makeFolder = [&] {
        fs::create_directory(kestrel);
        ::chmod(kestrel.c_str(), 0700);
    };
    struct Case {
        const char* name;
        std::function<void()> make; // in an empty door directory of this user
        const char* doorDir;        // inside the temporary directory; "" for itself
        bool needsRoot;
        // The values of `create` to try. "no folder yet" lists false alone, since with true the
        // folder would be made and nothing refused.
        std::vector<bool> creates;
        lh::SysopDirFailure kind;
        int code;
    } cases[] = {
        {"no door directory",
         [] {},
         "gone",
         false,
         {false, true},
         lh::SysopDirFailure::noDoorDir,
         ENOENT},
        {"no folder yet", [] {}, "", false, {false}, lh::SysopDirFailure::absent, ENOENT},
        {"a symbolic link",
         [&] {
             // The target is itself a folder of this user with mode 0700, so the link is the one
             // thing left to refuse.
             fs::create_directory(dir / "elsewhere");
             ::chmod((dir / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(dir / "elsewhere", kestrel);
         },
         "",
         false,
         {false, true},
         lh::SysopDirFailure::untrusted,
         ELOOP},
        {"not a folder",
         [&] { std::ofstream(kestrel) << "x"; },
         "",
         false,
         {false, true},
         lh::SysopDirFailure::untrusted,
         ENOTDIR},
        {"open to other users",
         [&] {
             makeFolder();
             ::chmod(kestrel.c_str(), 0770);
         },
         "",
         false,
         {false, true},
         lh::SysopDirFailure::untrusted,
         EPERM},
        {"another user's folder",
         [&] {
             makeFolder();
             // An ASSERT in a lambda leaves the lambda, not the test; after a failure here the
             // loop still goes on to its own checks.
             ASSERT_EQ(::chown(kestrel.c_str(), nobody, nobody), 0);
         },
         "",
         true,
         {false, true},
         lh::SysopDirFailure::untrusted,
         EPERM},
        {"another user's socket",
         [&] {
             makeFolder();
             // The door directory and the folder both go to the other user, so their owners agree.
             // The socket is then made by root, which leaves it as the one entry with a different
             // owner.
             ASSERT_EQ(::chown(dir.c_str(), nobody, nobody), 0);
             ASSERT_EQ(::chown(kestrel.c_str(), nobody, nobody), 0);
             int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::string path = (kestrel / "node-1.sock").string();
             // The +1 copies the closing NUL. The path has to fit in sun_path, 108 bytes on Linux:
             // 28 for the temporary directory, 9 for "/.kestrel" and 12 for "/node-1.sock" make
             // 49, or 50 with the NUL.
             std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
             // bind makes the socket file, and closing the descriptor does not remove it, so the
             // entry is there when the folder is opened.
             ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
             ::close(fd);
         },
         "",
         true,
         {false, true},
         lh::SysopDirFailure::untrusted,
         EPERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // chown to another user needs root. Other users pass over these cases and still run the
        // rest.
        if (c.needsRoot && !root) continue;
        std::error_code ec;
        fs::remove_all(kestrel, ec);
        fs::remove_all(dir / "elsewhere", ec);
        if (root) {
            // Takes the door directory back from a case that gave it away, so the order of the
            // cases does not matter.
            ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);
        }
        c.make();
        for (bool create : c.creates) {
            SCOPED_TRACE(create ? "to be made" : "to be found");
            std::size_t before = test::openDescriptorCount();
            // Joining an empty `doorDir` names the temporary directory itself, with a slash at its
            // end.
            auto opened = lh::openSysopDir((dir / c.doorDir).string(), create);
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.error().kind, c.kind) << opened.error().text;
            EXPECT_EQ(opened.error().code, c.code) << opened.error().text;
            // `opened` is still alive here, so a descriptor held by the result would be counted
            // too, not just one that was lost.
            EXPECT_EQ(test::openDescriptorCount(), before) << "a refusal leaves no descriptor open";
        }
    }
}

TEST_F(SysopStateTest, AFailedConnectionCarriesItsErrnoAndKeepsNoDescriptor) {
    ASSERT_GE(open(), 0) << lastError;
    // Bound but not listening, and then closed: the file stays with no one behind it, which
    // connect answers with ECONNREFUSED. A name with no file gives ENOENT instead.
    int dead = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = lh::pathInDir(folder, "node-100.sock");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(dead); // as a killed node leaves it
    // The third name has 200 characters, more than the 108 bytes of sun_path, so no socket address
    // can hold it and the failure is ENAMETOOLONG.
    struct Case {
        std::string name;
        int code;
    } cases[] = {{"node-100.sock", ECONNREFUSED},
                 {"node-200.sock", ENOENT},
                 {std::string(200, 'n'), ENAMETOOLONG}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = test::openDescriptorCount();
        auto connected = lh::connectNode(folder, c.name);
        ASSERT_FALSE(connected);
        EXPECT_EQ(connected.error().code, c.code) << connected.error().text;
        EXPECT_EQ(test::openDescriptorCount(), before);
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
    // With `create` true the folder that is already there must not be taken over either, though
    // root could change its owner.
    for (bool create : {false, true}) {
        EXPECT_TRUE(refused(dir, create, why, error));
        EXPECT_EQ(why, lh::SysopDirFailure::untrusted);
        // The message gives user names, not numbers, so this expects the system to know uid 65534
        // as nobody.
        EXPECT_NE(error.find("belongs to nobody, not to the door directory's owner root"),
                  std::string::npos)
            << error;
    }
    // Given to the door directory's owner it is the nodes' folder, for root
    // as for them; one socket of another user in it spoils it again.
    ASSERT_EQ(::chown(dir.c_str(), nobody, nobody), 0);
    ASSERT_GE(open(false), 0) << lastError;
    // The owner reported is the folder's, not the user of this process, which is root.
    EXPECT_EQ(lh::sysopDirOwner(folder), nobody);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = lh::pathInDir(folder, "node-1.sock");
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Root binds it, so the socket file is root's in a folder that now belongs to 65534.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ::close(folder);
    folder = -1;
    EXPECT_TRUE(refused(dir, false, why, error));
    EXPECT_EQ(why, lh::SysopDirFailure::untrusted);
    EXPECT_NE(error.find(".kestrel/node-1.sock belongs to root"), std::string::npos) << error;
    // Once the socket has the folder's owner the same folder opens again: the refusal came from
    // the entry's owner and left no lasting mark.
    ASSERT_EQ(::lchown((dir / ".kestrel/node-1.sock").c_str(), nobody, nobody), 0);
    EXPECT_GE(open(false), 0) << lastError;
}

TEST_F(SysopStateTest, RootMakesTheFolderForTheDoorsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the door directory to another user";
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    ASSERT_GE(open(true), 0) << lastError;
    struct stat st {};
    ASSERT_EQ(::lstat((dir / ".kestrel").c_str(), &st), 0);
    // The new folder has to go to the door directory's owner. Left with root, it would have an
    // owner other than the door directory's, which the tests above show to be refused.
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(SysopStateTest, AvailabilityIsWrittenReadAndCleared) {
    ASSERT_GE(open(), 0);
    // A fresh folder has no state file, and that reads as unset.
    EXPECT_EQ(lh::readAvailability(folder), Availability::unset);
    struct Case {
        Availability set;
        const char* file; // nullptr: no file
    } cases[] = {{Availability::on, "on\n"},
                 {Availability::off, "off\n"},
                 {Availability::on, "on\n"},
                 {Availability::unset, nullptr}};
    for (const auto& c : cases) {
        // The sequence writes a first file, replaces it twice with the other word and then clears
        // it, so both creation and replacement are covered.
        ASSERT_TRUE(lh::writeAvailability(folder, c.set));
        EXPECT_EQ(lh::readAvailability(folder), c.set);
        if (c.file == nullptr) {
            // Unset is kept as the absence of the file, not as a third word in it.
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
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::off));
    int entries = 0;
    // directory_iterator leaves out "." and "..", so a count of 1 is the state file alone.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / ".kestrel"))
        ++entries;
    EXPECT_EQ(entries, 1);
    // Anything else in the file is no setting.
    std::ofstream(dir / ".kestrel/available") << "yes\n";
    EXPECT_EQ(lh::readAvailability(folder), Availability::unset);
}

// readAvailabilityFile tells why a file is not used, while readAvailability turns the same refusal
// into unset. Each case checks both, and then a fresh watch.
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
             // The target holds a valid "on", so following the link would give a setting; the
             // refusal has to come from the link.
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
        // remove_all, because one of the cases leaves a folder under the file's name.
        fs::remove_all(file, ec);
        c.make();
        auto r = lh::readAvailabilityFile(folder);
        ASSERT_FALSE(r);
        EXPECT_EQ(lh::readAvailability(folder), Availability::unset);
        EXPECT_TRUE(r.error().text.starts_with(".kestrel/available ")) << r.error().text;
        EXPECT_NE(r.error().text.find(c.says), std::string::npos) << r.error().text;
        // The watch a node keeps says the same, without hanging on a FIFO.
        lh::AvailabilityWatch watch;
        watch.dirFd = folder;
        EXPECT_EQ(watch.current(1), Availability::unset);
        EXPECT_TRUE(watch.told);
    }
    // Written anew, the state is good again.
    fs::remove_all(file);
    // The write has to replace the entry rather than write into it: the FIFO is gone afterwards,
    // since the next read accepts the name as a regular file.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::on));
    auto r = lh::readAvailabilityFile(folder);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r, Availability::on);
    if (::geteuid() == 0) {
        // A file of another user in the folder is not the owner's setting.
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        auto foreign = lh::readAvailabilityFile(folder);
        ASSERT_FALSE(foreign);
        EXPECT_EQ(lh::readAvailability(folder), Availability::unset);
        EXPECT_NE(foreign.error().text.find("belongs to uid 65534"), std::string::npos)
            << foreign.error().text;
    }
}

TEST_F(SysopStateTest, TheWatchLooksAtMostOnceInItsGap) {
    ASSERT_GE(open(), 0);
    // The time is passed in, so the gap is tested without sleeping. No waitForEvents runs between
    // a write and the next look, so the watch has not taken in a notice of the change and the gap
    // alone decides.
    lh::AvailabilityWatch watch;
    watch.dirFd = folder;
    EXPECT_EQ(watch.current(1000), Availability::unset);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::on));
    // Within the gap the last answer stands; after it the new state is seen.
    EXPECT_EQ(watch.current(1000 + lh::AvailabilityWatch::checkGapMs - 1), Availability::unset);
    // The gap ends exactly at checkGapMs after the last look; one millisecond earlier still gave
    // the old answer.
    EXPECT_EQ(watch.current(1000 + lh::AvailabilityWatch::checkGapMs), Availability::on);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::off));
    EXPECT_EQ(watch.current(1000 + 2 * lh::AvailabilityWatch::checkGapMs), Availability::off);
    ASSERT_TRUE(lh::writeAvailability(folder, Availability::unset));
    EXPECT_EQ(watch.current(1000 + 3 * lh::AvailabilityWatch::checkGapMs), Availability::unset);
    // A watch whose `dirFd` was not set has no folder to look in and answers unset.
    lh::AvailabilityWatch none;
    EXPECT_EQ(none.current(5000), Availability::unset);
}

TEST_F(SysopStateTest, AChangeWakesAWaitAndIsSeenAtOnce) {
    ASSERT_GE(open(), 0);
    lh::AvailabilityWatch watch;
    watch.dirFd = folder;
    EXPECT_EQ(watch.current(1000), Availability::unset);
    // The first current() call sets up the notification, so `notifyFd` is checked after it, not
    // before.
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
        ASSERT_TRUE(lh::writeAvailability(folder, step.state));
        // A wait that would last ten seconds ends for the change.
        std::uint64_t before = linuxhost::monotonicNowMs();
        // The argument is a point on the monotonic clock, not a length of time. The 5000 ms limit
        // below leaves room for a slow machine and is still clearly short of the full ten seconds.
        linuxhost::waitForEvents(before + 10'000);
        EXPECT_LT(linuxhost::monotonicNowMs() - before, 5000u);
        // Seen on the very next look, well within the gap of the stat.
        EXPECT_EQ(watch.current(++t), step.state);
    }
    // Another node's socket coming and going is no change of the state.
    std::ofstream(dir / ".kestrel" / "node-1.sock") << "";
    fs::remove(dir / ".kestrel" / "node-1.sock");
    // Gives the two events of the socket file 100 ms to be taken in. Without this wait `changed`
    // would be false merely because nothing had been read.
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
        // `folder` still refers to the same directory under its new name, so the write and the
        // looks below go on working; what is lost is the notification.
        fs::rename(dir / ".kestrel", dir / ".moved");
        // The move is noticed while waiting, and the watch then gives up its `notifyFd`.
        linuxhost::waitForEvents(linuxhost::monotonicNowMs() + 2000);
        EXPECT_LT(watch.notifyFd, 0);
        // The next look is a stat, and a waiting node wakes for it.
        EXPECT_EQ(watch.current(1001), Availability::unset);
        ASSERT_TRUE(watch.wakeAtMs().has_value());
        // The wake-up counts from the last look: a look at 1001 asks for 1001 + slowCheckMs.
        EXPECT_EQ(*watch.wakeAtMs(), 1001 + lh::AvailabilityWatch::slowCheckMs);
        ASSERT_TRUE(lh::writeAvailability(folder, Availability::on));
        // A look that comes sooner than the wake-up, but after the shorter checkGapMs, already
        // sees the new state.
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
        // The descriptor is valid but belongs to a plain file, so there is no state to find below
        // it and no folder to watch. The answer is unset, and the watch falls back to timed looks.
        watch.dirFd = file;
        EXPECT_EQ(watch.current(1500), Availability::unset);
        EXPECT_LT(watch.notifyFd, 0);
        ASSERT_TRUE(watch.wakeAtMs().has_value());
        EXPECT_EQ(*watch.wakeAtMs(), 1500 + lh::AvailabilityWatch::slowCheckMs);
        ::close(file);
    }
}

TEST_F(SysopStateTest, DeadSocketsAreSweptLiveOnesKept) {
    ASSERT_GE(open(), 0);
    // Makes a node socket and returns its descriptor still open. With `listen` a connection
    // succeeds though no one accepts it; without, it is refused. That difference is what tells a
    // live socket from a dead one.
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
    // Kept open until the checks are done, since closing it would make this socket a dead one as
    // well.
    int live = bindAt("node-200.sock", true);
    int dead = bindAt("node-100.sock", false); // as a killed node leaves it
    ::close(dead);
    int other = bindAt("node-x.sock", false); // not a node's name: not touched
    ::close(other);
    int live2 = bindAt("node-30.sock", true);
    // The order is by number: 30 comes before 200, though 200 was made first and would also come
    // first as text. The same call removes the dead socket, so the file checks have to follow it.
    EXPECT_EQ(lh::nodeSockets(folder), (std::vector<std::string>{"node-30.sock", "node-200.sock"}));
    EXPECT_FALSE(fs::exists(dir / ".kestrel/node-100.sock"));
    EXPECT_TRUE(fs::exists(dir / ".kestrel/node-x.sock"));
    ::close(live);
    ::close(live2);
}

} // namespace
} // namespace kestrel
