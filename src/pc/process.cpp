#include "pc/process.h"

#include "common/numbers.h"
#include "host/host.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/screen_output.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kestrel::pc {

ExitRoutine exitProc = nullptr;

namespace {
int code = 0;
int childCode = 0;
bool ending = false;
} // namespace

// DOS hands a program one command tail, which it splits at every run of
// characters up to 32. A Linux argument may itself hold blanks (a launcher
// that passes the whole tail as one argument), so each is split again: the
// program sees the same words either way.
std::vector<std::string> commandWords() {
    std::vector<std::string> words;
    for (const std::string& arg : host::current().commandLine) {
        std::string word;
        for (char c : arg) {
            if (static_cast<unsigned char>(c) <= 32) {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

int paramCount() {
    return static_cast<int>(commandWords().size());
}

Text paramStr(int n) {
    const auto words = commandWords();
    if (n < 1 || n > static_cast<int>(words.size())) return {};
    return Text(words[static_cast<std::size_t>(n - 1)]);
}

std::vector<Text> paramList() {
    std::vector<Text> list;
    for (const std::string& w : commandWords())
        list.emplace_back(w);
    return list;
}

std::string getEnv(std::string_view name) {
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    });
    return host::current().environmentValue(key);
}

std::uint16_t execProgram(const std::string& program, const std::string& commandLine) {
    host::Host& h = host::current();
    if (program.empty() || h.shell == nullptr) return dosError::fileNotFound;
    std::vector<std::string> args;
    // Words between blanks (space, tab, line ends, VT, FF). Split by hand:
    // a string stream would bring the whole locale machinery into the
    // program, and its tables into every node's memory.
    std::string word;
    for (char c : commandLine) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            if (!word.empty()) args.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) args.push_back(std::move(word));
    presentScreen(true);
    int status = h.shell->run(program, args);
    if (status < 0) return dosError::fileNotFound;
    childCode = status;
    return 0;
}

int childExitCode() {
    return childCode;
}

int exitCode() {
    return code;
}

void terminate(int exitCodeValue) {
    code = exitCodeValue;
    // An exit routine that ends the program again (a run-time error while
    // shutting down) only changes the exit code; the chain goes on.
    if (!ending) {
        ending = true;
        while (exitProc != nullptr) {
            ExitRoutine next = exitProc;
            exitProc = nullptr;
            next();
        }
    }
    dosCloseAll();
    presentScreen(true);
    ending = false;
    host::current().exitProcess(code);
    std::abort(); // a host's exitProcess never returns
}

std::string_view dosErrorText(std::uint16_t e) {
    switch (e) {
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 12: return "Invalid file access code";
    case 25: return "Disk seek error";
    case 26: return "Not a regular file";
    case 29: return "Disk write error";
    case 30: return "Disk read error";
    case 32: return "File sharing violation";
    case 39: return "Disk full";
    case 100: return "Disk read error";
    case 101: return "Disk write error";
    case 102: return "File not assigned";
    case 103: return "File not open";
    case 104: return "File not open for input";
    case 105: return "File not open for output";
    default: return "I/O error";
    }
}

void runError(std::uint16_t e) {
    writeLine();
    write("Runtime error ");
    write(decimal(e));
    write(": ");
    writeLine(dosErrorText(e));
    // The screen has the DOS words; the board's log gets what failed, on
    // which file and why, when a file operation did, and the DOS words after.
    std::string dosWords =
        "Runtime error " + decimal(e).str() + ": " + std::string(dosErrorText(e));
    std::string what = dosFailureText(e);
    reportError(what.empty() ? dosWords : what + " (" + dosWords + ")");
    terminate(e);
}

void chooseScreen(const host::SessionFacts& facts) {
    host::current().chooseScreen(facts);
    presentScreen(true);
}

host::Settlement settleSession(const host::SessionFacts& facts) {
    host::Settlement s = host::current().settle(facts);
    presentScreen(true); // a terminal that is the sysop's now shows what start-up wrote
    return s;
}

void reportError(std::string_view text) {
    host::current().report(std::string(text));
}

void printText(std::string_view text) {
    host::current().print(std::string(text));
}

void tellDoorState(std::function<host::DoorState()> source) {
    host::current().doorState = std::move(source);
}

bool localScreenPresent() {
    const host::Terminal* t = host::current().terminal;
    return t != nullptr && t->present();
}

bool callerClearedByAnsi() {
    return host::current().callerClearedByAnsi;
}

bool shellScreenTrusted() {
    return host::current().shellScreenTrusted();
}

void resetProcess() {
    exitProc = nullptr;
    code = 0;
    childCode = 0;
    ending = false;
}

} // namespace kestrel::pc
