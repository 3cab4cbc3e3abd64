// The one fixture of the test suite: a fresh scripted host, a PC powered on
// anew, every module of the door at its start state, and a temporary node
// directory as the current directory.
#pragma once

#include "host/scripted/scripted_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel::test {

class KestrelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a file into the node directory (bytes as given).
    void writeFile(const std::string& name, std::string_view bytes);
    std::string readFile(const std::string& name) const;
    // Row of the text screen (0-based), characters only, trailing spaces kept.
    std::string screenRow(int row) const;
    // The same row with trailing spaces removed.
    std::string screenText(int row) const;
    std::uint8_t attrAt(int column, int row) const;
    // A pattern in every cell of all 50 rows, so that a row moved or
    // cleared wrongly shows.
    static void fillScreenWithPattern();
    // Runs code that may end the program; gives the exit code (0 if it returned).
    int run(const std::function<void()>& program);

    host::scripted::ScriptedHost host;
    std::filesystem::path nodeDir;

private:
    std::filesystem::path previousDir;
};

// Resets the state of every module of the door to its start values.
void resetModules();

} // namespace kestrel::test
