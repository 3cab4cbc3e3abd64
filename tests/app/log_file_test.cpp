#include "app/environment.h"
#include "app/log_file.h"
#include "app/program.h"
#include "app/startup_console.h"
#include "pc/dos.h"
#include "pc/process.h"
#include "support/fixture.h"

#include <csignal>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace kestrel {
namespace {

class LogFileTest : public test::KestrelTest {
protected:
    void SetUp() override {
        KestrelTest::SetUp();
        app::logFile.name = "KESTREL.LOG";
    }

    // The start of a run as the program makes it.
    void startRun() {
        if (!app::fileAvailable(app::logFile.name)) app::createLogFile();
        app::openLogFile();
    }
};

const std::string stamp = "03/07/1996 - 09:05:02 - ";

TEST_F(LogFileTest, NewLogHoldsHeaderThenTheRunInOrder) {
    EXPECT_EQ(run([this] {
                  startRun();
                  app::writeLogLine("Node Number: 3");
                  app::writeLogLine("User Name: Ada Quill");
                  app::logFinished();
              }),
              0);
    EXPECT_EQ(readFile("KESTREL.LOG"), " \r\n"
                                       "\xFE\xFE\xFE Kestrel - Version 1.00 - Log File\r\n"
                                       " \r\n" +
                                           stamp + "Kestrel - Version 1.00 - Started!\r\n" + stamp +
                                           "Node Number: 3\r\n" + stamp +
                                           "User Name: Ada Quill\r\n" + stamp +
                                           "Kestrel - Version 1.00 - Finished!\r\n");
    EXPECT_EQ(screenText(0), "\xFE Creating Log File");
    EXPECT_EQ(screenText(1), "\xFE Opening Log File");
    EXPECT_EQ(app::logFile.handle, -1);
}

TEST_F(LogFileTest, ExistingLogGetsSeparatorAndLinesAppended) {
    writeFile("kestrel.log", "earlier runs\r\n");
    EXPECT_EQ(run([this] {
                  startRun();
                  app::logFinished();
              }),
              0);
    // Found whatever the letter case on disk; no header is added.
    EXPECT_EQ(readFile("kestrel.log"), "earlier runs\r\n \r\n" + stamp +
                                           "Kestrel - Version 1.00 - Started!\r\n" + stamp +
                                           "Kestrel - Version 1.00 - Finished!\r\n");
    EXPECT_EQ(screenText(0), "\xFE Opening Log File");
}

TEST_F(LogFileTest, CtrlZAtTheEndIsReplacedByTheNewLines) {
    const std::string longText(200, 'x');
    struct Case {
        const char* name;
        std::string before;
        std::string kept;
    } cases[] = {
        {"Ctrl-Z last", "old\r\n\x1A", "old\r\n"},
        {"cut at the first of several", "old\r\n\x1A\x1A\x1A", "old\r\n"},
        {"garbage after the Ctrl-Z", "old\r\n\x1Atail", "old\r\n"},
        {"Ctrl-Z only", "\x1A", ""},
        // Text that does not end at a line end gets one, so that the new
        // lines never join onto it.
        {"Ctrl-Z before the last 128 bytes stays", "a\x1A" + longText, "a\x1A" + longText + "\r\n"},
        {"Ctrl-Z exactly 128 bytes from the end", "a\x1A" + std::string(127, 'y'), "a\r\n"},
        {"Ctrl-Z right after a line end far back", "old\r\n\x1A" + std::string(127, 'y'),
         "old\r\n"},
        {"no Ctrl-Z", "old\r\n", "old\r\n"},
        {"half a line left by an older program", "old\r\n12/23/2026 - 18:54:36 - Kes",
         "old\r\n12/23/2026 - 18:54:36 - Kes\r\n"},
        {"a lone CR at the end", "old\r", "old\r\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("KESTREL.LOG", c.before);
        EXPECT_EQ(run([] {
                      app::openLogFile();
                      app::logFinished();
                  }),
                  0);
        EXPECT_EQ(readFile("KESTREL.LOG"), c.kept + " \r\n" + stamp +
                                               "Kestrel - Version 1.00 - Started!\r\n" + stamp +
                                               "Kestrel - Version 1.00 - Finished!\r\n");
    }
}

// Nodes starting at once with no log: one creates the file, and another may
// open it before the creator has taken the lock for its header. Whoever finds
// the file empty under the lock writes the header, and only once.
TEST_F(LogFileTest, TheHeaderComesFirstWhoeverFindsTheNewLogEmpty) {
    const std::string header = " \r\n\xFE\xFE\xFE Kestrel - Version 1.00 - Log File\r\n";
    const std::string started = " \r\n" + stamp + "Kestrel - Version 1.00 - Started!\r\n";
    writeFile("KESTREL.LOG", ""); // created by another node, header not yet in
    EXPECT_EQ(run([] { app::openLogFile(); }), 0);
    EXPECT_EQ(run([] { app::createLogFile(); }), 0); // the creator's lock comes now
    EXPECT_EQ(readFile("KESTREL.LOG"), header + started);
}

TEST_F(LogFileTest, TimeStampsUseTheLocalClock) {
    struct Case {
        const char* name;
        host::LocalTime time;
        std::string prefix;
    } cases[] = {
        {"morning, single digits padded", {1996, 3, 5, 2, 9, 4, 7, 0}, "03/05/1996 - 09:04:07 - "},
        {"evening on the 24-hour clock",
         {1996, 12, 31, 2, 21, 30, 0, 0},
         "12/31/1996 - 21:30:00 - "},
        {"midnight", {2001, 1, 1, 1, 0, 0, 0, 0}, "01/01/2001 - 00:00:00 - "},
        {"year in full", {2024, 10, 15, 2, 23, 59, 59, 99}, "10/15/2024 - 23:59:59 - "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.virtualClock.startTime = c.time;
        const std::string earlier = "earlier run\r\n";
        writeFile("KESTREL.LOG", earlier);
        EXPECT_EQ(run([] {
                      app::openLogFile();
                      app::writeLogLine("x");
                      app::logFinished();
                  }),
                  0);
        std::string log = readFile("KESTREL.LOG");
        // The separator line " " comes first, then the stamped start line.
        EXPECT_EQ(log.substr(earlier.size() + 3, c.prefix.size()), c.prefix);
        EXPECT_NE(log.find(c.prefix + "x\r\n"), std::string::npos);
    }
}

TEST_F(LogFileTest, ALineIsInTheFileAsSoonAsItIsWritten) {
    // A run that the door kit ends (carrier lost) writes no end line, but the
    // lines before it are there, and already before the program ends.
    std::string during;
    EXPECT_EQ(run([&] {
                  startRun();
                  app::writeLogLine("Node Number: 1");
                  during = readFile("KESTREL.LOG");
                  pc::terminate(0);
              }),
              0);
    EXPECT_NE(during.find(stamp + "Node Number: 1\r\n"), std::string::npos);
    EXPECT_EQ(readFile("KESTREL.LOG"), during);
    EXPECT_EQ(during.find("Finished!"), std::string::npos);
}

TEST_F(LogFileTest, ReadOnlyLogEndsTheRunWithTheDosError) {
    writeFile("KESTREL.LOG", "old\r\n");
    ::chmod((nodeDir / "KESTREL.LOG").c_str(), 0444);
    EXPECT_FALSE(app::fileAvailable("KESTREL.LOG"));
    EXPECT_EQ(run([this] { startRun(); }), 5);
    EXPECT_EQ(readFile("KESTREL.LOG"), "old\r\n");
    EXPECT_EQ(screenText(0), "\xFE Creating Log File");
    EXPECT_EQ(screenText(2), "Runtime error 5: File access denied");
}

TEST_F(LogFileTest, LogThatCannotBeCreatedEndsTheRun) {
    app::logFile.name = "NODIR\\KESTREL.LOG";
    EXPECT_EQ(run([] { app::createLogFile(); }), 3);
    app::logFile.name = "KESTREL.LOG";
    EXPECT_EQ(run([] { app::openLogFile(); }), 2);
}

TEST_F(LogFileTest, WritingAClosedLogIsARunTimeError) {
    EXPECT_EQ(run([] { app::writeLogLine("lost"); }), 103);
}

TEST_F(LogFileTest, CreatingKeepsALogAnotherNodeJustCreated) {
    // Two nodes both found no log; the second to create it must not empty it.
    EXPECT_EQ(run([] {
                  app::createLogFile();
                  app::openLogFile();
                  app::writeLogLine("Node Number: 1");
                  app::createLogFile();
                  app::logFinished();
              }),
              0);
    std::string log = readFile("KESTREL.LOG");
    EXPECT_EQ(log.find("Log File"), log.rfind("Log File"));
    EXPECT_NE(log.find("Node Number: 1"), std::string::npos);
    EXPECT_NE(log.find("Finished!"), std::string::npos);
}

TEST_F(LogFileTest, MissingFileStopsWithMessageAndHaltLines) {
    int code = run([this] {
        startRun();
        app::fatalMissingFile("NOTAVAIL.MSG");
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(host.scriptedTerminal.bells, 2);
    EXPECT_EQ(screenText(2), "\xFE NOTAVAIL.MSG Not Found!");
    EXPECT_EQ(attrAt(0, 2), 0x0C);
    EXPECT_EQ(screenText(3), "");
    EXPECT_EQ(screenText(4), "This program MUST have access to NOTAVAIL.MSG to operate");
    EXPECT_EQ(screenText(5), "");
    std::string log = readFile("KESTREL.LOG");
    std::string tail = stamp + "Kestrel - Version 1.00 - Started!\r\n" + stamp +
                       "NOTAVAIL.MSG Not Found!\r\n" + stamp +
                       "Kestrel - Version 1.00 - Halted!\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(LogFileTest, FileAvailable) {
    writeFile("AVAIL.CLR", "x");
    writeFile("ro.msg", "x");
    ::chmod((nodeDir / "ro.msg").c_str(), 0444);
    std::filesystem::create_directory(nodeDir / "DIR");
    struct Case {
        const char* name;
        const char* file;
        bool available;
    } cases[] = {
        {"present", "AVAIL.CLR", true},  {"other letter case", "avail.clr", true},
        {"missing", "AVAIL.MSG", false}, {"read-only", "RO.MSG", false},
        {"directory", "DIR", false},     {"empty name", "", false},
    };
    for (std::uint8_t mode : {std::uint8_t{0x02}, std::uint8_t{0x42}}) {
        app::environment.fileSharingMode = mode;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in mode " + std::to_string(mode));
            EXPECT_EQ(app::fileAvailable(c.file), c.available);
        }
    }
    // The check leaves nothing open: a file held by nobody opens exclusively.
    int h = -1;
    EXPECT_EQ(pc::dosOpen("AVAIL.CLR", pc::openMode::readWrite | pc::openMode::denyAll, h), 0);
    // Held exclusively by another program: not available, in either mode.
    for (std::uint8_t mode : {std::uint8_t{0x02}, std::uint8_t{0x42}}) {
        app::environment.fileSharingMode = mode;
        EXPECT_FALSE(app::fileAvailable("AVAIL.CLR"));
    }
    (void)pc::dosClose(h); // clean-up; what the test checks is above
}

TEST_F(LogFileTest, ALogLockedForAWriteStillCountsAsThere) {
    // Another node in the middle of writing a line (holding the log's lock)
    // must not make this node think the log is missing and create it anew.
    writeFile("KESTREL.LOG", "old\r\n");
    int other = -1;
    ASSERT_EQ(pc::dosOpenAppend("KESTREL.LOG", false, other), 0);
    ASSERT_EQ(pc::dosLock(other), 0);
    app::environment.fileSharingMode = 0x42;
    EXPECT_TRUE(app::fileAvailable("KESTREL.LOG"));
    app::environment.fileSharingMode = 0x02;
    EXPECT_TRUE(app::fileAvailable("KESTREL.LOG"));
    (void)pc::dosUnlock(other); // clean-up; what the test checks is above
    (void)pc::dosClose(other);  // clean-up; what the test checks is above
}

// A file-size limit for the test process while it lives, as a full disk would
// give: a write that reaches it is cut short, the next one fails (SIGXFSZ is
// ignored, so the failure is an error and not the end of the process).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

TEST_F(LogFileTest, AFullDiskLeavesOnlyWholeLinesAndAHostileNameNoneOfItsControlBytes) {
    // Ctrl-Z would cut the file at the next open, CR and LF would split the
    // line, DEL and ESC are no text either.
    const std::string hostile = "User Name: A\x1A"
                                "da\rQu\nill\x7F\x1B";
    const std::string shown = "User Name: A?da?Qu?ill??";
    const std::vector<std::string> texts = {"Kestrel - Version 1.00 - Started!", "Node Number: 1",
                                            shown, "Kestrel - Version 1.00 - Finished!"};
    // One run; `sizes` gets the size of the log after each of its appends.
    auto oneRun = [&](std::vector<std::size_t>* sizes) {
        auto note = [&] {
            if (sizes != nullptr) sizes->push_back(readFile("KESTREL.LOG").size());
        };
        if (!app::fileAvailable(app::logFile.name)) {
            app::createLogFile();
            note();
        }
        app::openLogFile();
        note();
        app::writeLogLine("Node Number: 1");
        note();
        app::writeLogLine(Text(hostile));
        note();
        app::logFinished();
        note();
    };
    // Every line is one of the known ones, so nothing was split or joined.
    auto parsesLineByLine = [&](const std::string& log) {
        if (!log.empty() && log.substr(log.size() - 2) != "\r\n") return false;
        std::size_t at = 0;
        while (at < log.size()) {
            std::size_t end = log.find("\r\n", at);
            std::string line = log.substr(at, end - at);
            at = end + 2;
            bool known = line == " " || line == "\xFE\xFE\xFE Kestrel - Version 1.00 - Log File" ||
                         line == "earlier run";
            for (const auto& t : texts)
                known = known || line == stamp + t;
            if (!known) return false;
        }
        return true;
    };

    for (const std::string& before : {std::string(), std::string("earlier run\r\n")}) {
        SCOPED_TRACE(before.empty() ? "no log yet" : "an existing log");
        auto fresh = [&] {
            std::filesystem::remove(nodeDir / "KESTREL.LOG");
            if (!before.empty()) writeFile("KESTREL.LOG", before);
        };
        fresh();
        std::vector<std::size_t> boundaries{before.size()};
        ASSERT_EQ(run([&] { oneRun(&boundaries); }), 0);
        const std::string whole = readFile("KESTREL.LOG");
        ASSERT_TRUE(parsesLineByLine(whole));
        ASSERT_NE(whole.find(stamp + shown + "\r\n"), std::string::npos);

        for (std::size_t limit = before.size(); limit < whole.size(); ++limit) {
            SCOPED_TRACE("room for " + std::to_string(limit) + " bytes");
            fresh();
            int code = 0;
            {
                FileSizeLimit full(limit);
                code = run([&] { oneRun(nullptr); });
            }
            EXPECT_EQ(code, 29); // DOS: write fault
            std::size_t kept = before.size();
            for (std::size_t b : boundaries)
                if (b <= limit) kept = b;
            const std::string log = readFile("KESTREL.LOG");
            EXPECT_EQ(log, whole.substr(0, kept));
            // The next run, with room again, follows on a line of its own and
            // loses nothing of what was there.
            ASSERT_EQ(run([&] { oneRun(nullptr); }), 0);
            const std::string after = readFile("KESTREL.LOG");
            EXPECT_EQ(after.substr(0, log.size()), log);
            EXPECT_TRUE(parsesLineByLine(after));
            const std::size_t runStart = before.empty() ? boundaries[1] : boundaries[0];
            EXPECT_EQ(after.substr(after.size() - (whole.size() - runStart)),
                      whole.substr(runStart));
        }
    }
}

} // namespace
} // namespace kestrel
