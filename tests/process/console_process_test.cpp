// The door on a Linux virtual console as its controlling terminal, the
// caller on a socket: the console's own Scroll Lock flag (KDSKBLED, as the
// Scroll Lock key sets it) decides the message, with no keyboard LED to
// follow it. The console's screen is read back through /dev/vcsaN.
#include "process/launch.h"
#include "process/program_exec.h"
#include "support/door_sys.h"
#include "support/read_until.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/kd.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kestrel::test::doorSys;
using kestrel::test::readUntil;

const std::string prompt = "Press any key to return to the BBS...";

int openConsole(int number) {
    std::string path = "/dev/tty" + std::to_string(number);
    return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// A virtual console no other run of this test is using, held with a lock
// file for the test's length (the lock's descriptor); -1 when none can be had.
int takeConsole(int& number) {
    for (int n = 9; n >= 2; --n) {
        int fd = openConsole(n);
        if (fd < 0) continue;
        char flags = 0;
        bool console = ::ioctl(fd, KDGKBLED, &flags) == 0;
        ::close(fd);
        if (!console) continue;
        std::string lock = "/tmp/kestrel-test-tty" + std::to_string(n) + ".lock";
        int l = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (l >= 0 && ::flock(l, LOCK_EX | LOCK_NB) == 0) {
            number = n;
            return l;
        }
        if (l >= 0) ::close(l);
    }
    return -1;
}

// The text of the console's screen: /dev/vcsaN is 4 bytes (rows, columns,
// cursor column and row), then character and attribute for every cell.
std::string consoleText(int number) {
    std::ifstream in("/dev/vcsa" + std::to_string(number), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4) return {};
    std::size_t rows = static_cast<unsigned char>(bytes[0]);
    std::size_t columns = static_cast<unsigned char>(bytes[1]);
    std::string text;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < columns && 4 + 2 * (r * columns + c) < bytes.size(); ++c)
            text += bytes[4 + 2 * (r * columns + c)];
        text += '\n';
    }
    return text;
}

TEST(ConsoleProcessTest, TheConsolesScrollLockFlagIsTheSysopsAvailability) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to use a virtual console";
#if defined(__arm__)
    // The 32-bit ARM user-mode emulator passes KDGKBLED's pointer to the
    // kernel untranslated (its ioctl table gives the call a plain integer
    // argument), while it keeps a 32-bit program's memory at an offset in its
    // own: the kernel writes the flag byte at the wrong place and the door
    // (and this test) read a stale one. On an armhf machine, or a 64-bit
    // program under the emulator, the call reads the flag and this test runs.
    if (*kestrel::test::emulator != 0)
        GTEST_SKIP() << "KDGKBLED does not reach a 32-bit ARM program under user-mode emulation";
#endif
    int number = 0;
    int lock = takeConsole(number);
    if (lock < 0) GTEST_SKIP() << "no free Linux virtual console (/dev/tty2-9) here";
    // The console is opened anew for every run: a door that ends as the
    // session leader hangs up the descriptors others hold on its terminal.
    int console = openConsole(number);
    char savedFlags = 0;
    ASSERT_EQ(::ioctl(console, KDGKBLED, &savedFlags), 0);
    ::close(console);

    char pattern[] = "/tmp/kestrel-console-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    fs::path dir = pattern;
    auto write = [&](const fs::path& name, const std::string& bytes) {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << bytes;
    };
    write("KESTREL.CTL", "BBSTYPE DOORSYS\r\nINTERNAL\r\nSTATUS ON\r\n");
    write("AVAIL.CLR", "\x1b[1;32mThe sysop is here\x1b[0m\r\n");
    write("AVAIL.MSG", "The sysop is here\r\n");
    write("NOTAVAIL.CLR", "\x1b[1;31mThe sysop is away\x1b[0m\r\n");
    write("NOTAVAIL.MSG", "The sysop is away\r\n");
    write("node1/DOOR.SYS", doorSys(1, 60));

    struct Case {
        const char* name;
        bool scrollLock;
        const char* message;
    } cases[] = {{"flag on", true, "The sysop is here"}, {"flag off", false, "The sysop is away"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console = openConsole(number);
        auto flags = static_cast<unsigned long>(c.scrollLock ? (savedFlags | LED_SCR)
                                                             : (savedFlags & ~LED_SCR));
        ASSERT_EQ(::ioctl(console, KDSKBLED, flags), 0);
        char leds = 0;
        ASSERT_EQ(::ioctl(console, KDGETLED, &leds), 0);
        // Without a keyboard whose LEDs follow the flag, the LED state says
        // nothing about it.
        if (c.scrollLock && (leds & LED_SCR) == 0)
            std::printf("  KDGETLED reports Scroll Lock off while the flag is on\n");

        int sv[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        std::string tty = "/dev/tty" + std::to_string(number);
        kestrel::test::Launch l;
        l.argv = {KESTREL_BINARY, "--line=fd:3", "/P" + (dir / "node1").string(), "/N1"};
        // The console as the controlling terminal of a session of its own,
        // and standard input and output.
        l.atStart = [&tty] {
            ::setsid();
            int t = ::open(tty.c_str(), O_RDWR | O_CLOEXEC);
            if (t < 0 || ::ioctl(t, TIOCSCTTY, 1) != 0) ::_exit(119);
            ::dup2(t, 0);
            ::dup2(t, 1);
        };
        l.inherit = {{sv[1], 3}};
        l.cwd = dir;
        pid_t pid = kestrel::test::launch(l);
        ::close(sv[1]);
        std::string received;
        EXPECT_TRUE(readUntil(sv[0], received, prompt, 15000)) << received;
        EXPECT_NE(received.find(c.message), std::string::npos) << received;
        // The console shows what the caller got, and the status line.
        std::string screen;
        for (int i = 0; i < 40; ++i) {
            screen = consoleText(number);
            if (screen.find(prompt) != std::string::npos) break;
            ::usleep(50'000);
        }
        EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
        EXPECT_NE(screen.find("EDDA MARSH"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Kestrel - Node 1"), std::string::npos) << screen;
        ASSERT_EQ(::write(sv[0], "x", 1), 1);
        int status =
            kestrel::test::waitEnd(pid, std::chrono::seconds(10), [] { ::usleep(50'000); });
        if (status == -1) ADD_FAILURE() << "the door did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ::close(sv[0]);
        ::close(console);
    }
    console = openConsole(number);
    ::ioctl(console, KDSKBLED, static_cast<unsigned long>(savedFlags));
    ::close(console);
    ::close(lock);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
