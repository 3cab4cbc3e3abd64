// A door directory for process tests: its own mkdtemp folder holding the four
// message files and a KESTREL.CTL, removed at the end; and the log read back
// as its texts without the time stamps.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel::test {

class NodeDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file of the directory (folders on the way are made).
    void write(const std::filesystem::path& name, const std::string& bytes);
    // KESTREL.LOG line by line, each stamp "MM/DD/YYYY - HH:MM:SS - " taken
    // off; a last line without CR LF ends in "<no line end>".
    std::vector<std::string> logTexts() const;

    std::filesystem::path dir;
};

// The lines a run on node 1 for Edda Marsh logs before its end.
extern const std::vector<std::string> runStart;

} // namespace kestrel::test
