// The node's standard-error lines: never waiting on a full pipe or socket,
// lost lines counted, repeated reports summed.
#include "host/linux/stderr_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel {
namespace {

namespace lh = host::linuxhost;

// Everything waiting in `fd` now.
std::string drain(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    ::fcntl(fd, F_SETFL, flags);
    return got;
}

// Fills the write end `fd` until it takes no more, without changing it.
void fill(int fd) {
    int copy =
        ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (copy < 0) { // a socket: sent to without waiting
        std::string block(4096, 'f');
        while (::send(fd, block.data(), block.size(), MSG_DONTWAIT) > 0) {}
        return;
    }
    std::string block(4096, 'f');
    while (::write(copy, block.data(), block.size()) > 0) {}
    ::close(copy);
}

TEST(StderrReportTest, AFullPipeOrSocketNeverHoldsTheWriterUp) {
    struct Case {
        const char* name;
        bool socket;
    } cases[] = {{"pipe", false}, {"socket", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        if (c.socket)
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        else
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        int reader = ends[0], writerFd = ends[1];
        fill(writerFd);
        {
            lh::ReportWriter w(writerFd);
            for (int i = 0; i < 100; ++i)
                w.report("a line nobody reads", nullptr, nullptr, 1000);
            EXPECT_EQ(w.dropped(), 100u);
            // The board's descriptor is left as it was: still blocking.
            EXPECT_EQ(::fcntl(writerFd, F_GETFL) & O_NONBLOCK, 0);
            std::string junk = drain(reader);
            EXPECT_EQ(junk.find("kestrel:"), std::string::npos);
            // Once there is room, the loss is told before the next line.
            w.report("read at last", nullptr, nullptr, 2000);
            EXPECT_EQ(drain(reader), "kestrel: 100 lines were lost (standard error was full)\n"
                                     "kestrel: read at last\n");
            w.report("and again", nullptr, nullptr, 2001);
            EXPECT_EQ(drain(reader), "kestrel: and again\n");
        }
        ::close(reader);
        ::close(writerFd);
    }
}

TEST(StderrReportTest, RepeatedReportsOfAKindAreSummedOnceASecond) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    lh::ReportWriter w(ends[1]);
    const char* kind = "refused";
    const char* summary = "refused monitor peers";
    auto peer = [&](std::int64_t t) { w.report("refused uid 7", kind, summary, t); };
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* written;
    } steps[] = {
        {"the first is told whole", [&] { peer(1000); }, "kestrel: refused uid 7\n"},
        {"then counted",
         [&] {
             for (int i = 0; i < 11; ++i)
                 peer(1000 + 50 * i);
         },
         ""},
        {"not yet a second", [&] { w.tick(1999); }, ""},
        {"another kind goes on its own",
         [&] { w.report("cannot write X", nullptr, nullptr, 1999); }, "kestrel: cannot write X\n"},
        {"the sum after a second", [&] { w.tick(2000); }, "kestrel: 11 refused monitor peers\n"},
        {"counted again", [&] { peer(2100); }, ""},
        {"a report after the gap brings the sum with it", [&] { peer(3100); },
         "kestrel: 2 refused monitor peers\n"},
        {"counted at the end", [&] { peer(3200); }, ""},
        {"the end tells what is owed", [&] { w.flush(3300); },
         "kestrel: 1 refused monitor peers\n"},
        {"nothing owed, nothing told", [&] { w.flush(3400); }, ""},
        {"long after, told whole again", [&] { peer(9000); }, "kestrel: refused uid 7\n"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(drain(ends[0]), s.written);
    }
    ::close(ends[0]);
    ::close(ends[1]);
}

} // namespace
} // namespace kestrel
