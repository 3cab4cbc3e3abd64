// Many nodes in one directory append to one log at the same time: every line
// of every run must be in the file once, whole.
#include "process/launch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Each test works in its own temporary directory. It may seed KESTREL.LOG, then runWriters starts
// and reaps the helper processes there, logLines splits the file they leave, and checkRuns judges
// the lines. Each test checks the lines ahead of the runs itself and passes checkRuns the index
// where the runs begin.
class LogConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array, and dir
        // can be set only after the call.
        char pattern[] = "/tmp/kestrel-log-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Starts every writer before waiting for any, so their runs overlap.
    void runWriters(int nodes, int lines) {
        std::string program = std::string(KESTREL_HELPER_DIR) + "/log_writer";
        std::vector<pid_t> pids;
        // Numbering starts at 1 because checkRuns keeps 0 for lines that name no node.
        for (int n = 1; n <= nodes; ++n) {
            kestrel::test::Launch l;
            l.argv = {program, "--console=none", std::to_string(n), std::to_string(lines)};
            l.cwd = dir;
            pid_t pid = kestrel::test::launch(l);
            ASSERT_GT(pid, 0);
            pids.push_back(pid);
        }
        for (pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // These checks don't stop the loop, so the remaining writers are still reaped after
            // one has failed.
            EXPECT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }

    // Splits on CR LF only: "a\r\nb" gives "a" and "b<no line end>", a marker that makes a cut-off
    // last line fail the comparisons. A missing or empty file gives no lines.
    std::vector<std::string> logLines() const {
        std::ifstream in(dir / "KESTREL.LOG", std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        std::string all = s.str();
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < all.size()) {
            std::size_t end = all.find("\r\n", start);
            if (end == std::string::npos) {
                lines.push_back(all.substr(start) + "<no line end>");
                break;
            }
            lines.push_back(all.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

    // Every node's lines once each, in its own order, nothing else.
    void checkRuns(const std::vector<std::string>& lines, std::size_t from, int nodes, int extra) {
        const std::regex stamped(R"(\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d - (.*))");
        std::map<int, std::vector<std::string>> byNode;
        int separators = 0;
        for (std::size_t i = from; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            if (l == " ") {
                ++separators;
                continue;
            }
            std::smatch m;
            ASSERT_TRUE(std::regex_match(l, m, stamped)) << "line " << i << ": " << l;
            std::string text = m[1];
            int node = 0;
            std::smatch n;
            if (std::regex_match(text, n, std::regex(R"(Node Number: (\d+))")) ||
                std::regex_match(text, n, std::regex(R"(User Name: Writer (\d+))")) ||
                std::regex_match(text, n, std::regex(R"(Node (\d+) line \d+)")))
                node = std::stoi(n[1]);
            else
                ASSERT_TRUE(text == "Kestrel - Version 1.00 - Started!" ||
                            text == "Kestrel - Version 1.00 - Finished!")
                    << text;
            if (node != 0) byNode[node].push_back(text);
        }
        EXPECT_EQ(separators, nodes);
        ASSERT_EQ(static_cast<int>(byNode.size()), nodes);
        for (auto& [node, texts] : byNode) {
            std::vector<std::string> want = {"Node Number: " + std::to_string(node),
                                             "User Name: Writer " + std::to_string(node)};
            for (int i = 0; i < extra; ++i)
                want.push_back("Node " + std::to_string(node) + " line " + std::to_string(i));
            EXPECT_EQ(texts, want) << "node " << node;
        }
        // These lines carry no node number, so only their totals can be checked.
        std::size_t started = 0, finished = 0;
        for (const auto& l : lines) {
            started += l.ends_with(" - Started!");
            finished += l.ends_with(" - Finished!");
        }
        EXPECT_EQ(started, static_cast<std::size_t>(nodes));
        EXPECT_EQ(finished, static_cast<std::size_t>(nodes));
    }

    std::filesystem::path dir;
};

TEST_F(LogConcurrencyTest, FiftyNodesStartingWithoutALog) {
    runWriters(50, 20);
    std::vector<std::string> lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    // Created once: the header heads the file and appears nowhere else.
    EXPECT_EQ(lines[0], " ");
    EXPECT_EQ(lines[1], "\xFE\xFE\xFE Kestrel - Version 1.00 - Log File");
    int headers = 0;
    for (const auto& l : lines)
        headers += l.ends_with(" - Log File");
    EXPECT_EQ(headers, 1);
    // Each run leaves 25 lines: a separator, started, finished, two naming the node and 20
    // numbered ones. That makes 1250 from index 2 on.
    checkRuns(lines, 2, 50, 20);
}

TEST_F(LogConcurrencyTest, FiftyNodesTrimmingAnOldCtrlZ) {
    {
        // The enclosing block closes the stream, so the old log is written out before any writer
        // starts.
        std::ofstream out(dir / "KESTREL.LOG", std::ios::binary);
        // The final \x1A has no line end; left in place, it would become the first character of
        // the next line and break the match in checkRuns.
        out << " \r\nold header\r\nold line\r\n\x1A";
    }
    runWriters(50, 20);
    std::vector<std::string> lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], " ");
    EXPECT_EQ(lines[1], "old header");
    EXPECT_EQ(lines[2], "old line");
    checkRuns(lines, 3, 50, 20);
}

} // namespace
