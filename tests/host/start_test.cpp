/*
 * Checks by table how a start is classified and how the first word of the arguments is found. In
 * decideStart a help request in the first word wins over everything else, then a logon switch
 * anywhere in the arguments, then the configured value, and with nothing set the result is a kit
 * logon. firstDosWord is tested separately, on the splitting that the help rule depends on.
 */
#include "host/start.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrel {
namespace {

using host::StartKind;

TEST(StartDecisionTest, OneRuleOverArgumentsAndConfiguration) {
    // No setting differs from false: without a switch, `none` leads to kitLogon and `board` to
    // boardStart.
    const std::optional<bool> none, kit = true, board = false;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<bool> configured;
        StartKind expected;
    } cases[] = {
        {"nothing at all: the default board, a local logon", {}, none, StartKind::kitLogon},
        {"a board configured", {"/Pnode1"}, board, StartKind::boardStart},
        {"a logon of the kit's own configured", {"/Pnode1"}, kit, StartKind::kitLogon},
        {"? first", {"?"}, board, StartKind::helpRequest},
        {"/? first", {"/?", "/N2"}, board, StartKind::helpRequest},
        {"/? after spaces in one word", {"  /?  "}, kit, StartKind::helpRequest},
        {"/? after an empty word", {"", "/?"}, board, StartKind::helpRequest},
        {"/? as DOS splits a word with a tab", {"/?\t/N2"}, board, StartKind::helpRequest},
        {"? later is no help request", {"/N2", "?"}, board, StartKind::boardStart},
        {"?? is no help request", {"??"}, board, StartKind::boardStart},
        {"/L over a board", {"/Pnode1", "/L"}, board, StartKind::kitLogon},
        {"/s in lower case", {"/s"}, board, StartKind::kitLogon},
        {"/M with more letters", {"/MAINT"}, board, StartKind::kitLogon},
        {"/N is not a logon switch", {"/N3"}, board, StartKind::boardStart},
        {"L without its slash", {"L"}, board, StartKind::boardStart},
        {"a lone slash", {"/"}, board, StartKind::boardStart},
        {"help over a switch", {"?", "/L"}, board, StartKind::helpRequest},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::decideStart({c.arguments, c.configured}), c.expected) << c.name;
}

TEST(StartDecisionTest, TheFirstWordIsSplitAsDosSplitsACommandTail) {
    // `first` is empty when the arguments hold no word at all, whether the list is empty or has
    // just blanks in it.
    struct Case {
        std::vector<std::string> arguments;
        const char* first;
    } cases[] = {
        {{}, ""},
        {{"", "  "}, ""},
        {{"one two"}, "one"},
        {{" \x01one"}, "one"}, // every byte up to 32 separates
        {{"", "two", "three"}, "two"},
        {{"\xB0x"}, "\xB0x"}, // bytes above 127 are letters
    };
    // The B0h case guards the comparison with 32: as a signed char that byte is -80 and would pass
    // for a separator.
    for (const Case& c : cases)
        EXPECT_EQ(host::firstDosWord(c.arguments), c.first);
}

} // namespace
} // namespace kestrel
