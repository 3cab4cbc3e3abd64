/*
 * Sorts a run into one of three starts from its command words and the configuration's answer; help
 * is tested first, then the logon switches, then the configuration.
 */
#include "host/start.h"

namespace kestrel::host {

namespace {

bool separator(char c) {
    // Without the cast, bytes from 80h up would count as separators where char is signed.
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

std::string firstDosWord(const std::vector<std::string>& arguments) {
    std::string word;
    for (const std::string& arg : arguments) {
        for (char c : arg) {
            if (!separator(c))
                word += c;
            else if (!word.empty())
                return word;
        }
        // The end of an argument also ends a word: " " and "/L x" give "/L".
        if (!word.empty()) return word;
    }
    return word;
}

bool logonSwitchGiven(const std::vector<std::string>& arguments) {
    for (const std::string& arg : arguments) {
        if (arg.size() < 2 || arg[0] != '/') continue;
        char s = arg[1];
        // Only the second character counts, so "/Local" is a switch too.
        if (s == 'L' || s == 'l' || s == 'S' || s == 's' || s == 'M' || s == 'm') return true;
    }
    return false;
}

StartKind decideStart(const StartFacts& facts) {
    const std::string first = firstDosWord(facts.arguments);
    if (first == "?" || first == "/?") return StartKind::helpRequest;
    if (logonSwitchGiven(facts.arguments)) return StartKind::kitLogon;
    // Without a configuration the door's default board is the local logon.
    return facts.configuredKitLogon.value_or(true) ? StartKind::kitLogon : StartKind::boardStart;
}

} // namespace kestrel::host
