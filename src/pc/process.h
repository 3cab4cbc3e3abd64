// The running program: its command line and environment, child programs, the
// exit-routine chain and the end of the program.
#pragma once

#include "common/pstring.h"
#include "host/host.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::pc {

// The program's arguments: the words of the DOS command line (host options
// removed), split at every run of characters up to 32 as DOS splits a
// command tail, also inside one Linux argument.
int paramCount();
// Argument n (1-based); empty when there is none. Longer than 255: cut.
Text paramStr(int n);
// All of them, first to last, in one go.
std::vector<Text> paramList();

// An environment variable of the DOS environment; empty when unset.
std::string getEnv(std::string_view name);

// Runs a child program with the given command line on the sysop's terminal
// and waits for it. Result: a DOS error code (0: it ran; 2: it could not be
// started).
std::uint16_t execProgram(const std::string& program, const std::string& commandLine);
// The child's exit code after execProgram.
int childExitCode();

// The exit-routine chain. An exit routine that wants to run at the end of the
// program saves the current value, installs itself, and puts the saved value
// back when it runs: the routine installed last runs first.
using ExitRoutine = void (*)();
extern ExitRoutine exitProc;
int exitCode();

// Ends the program: runs the exit routines, closes open files, shows the
// final screen, gives the terminal back and ends the process with `code`.
[[noreturn]] void terminate(int code);

// A file operation that failed where the program does not check it: a
// one-line message on the local console, then the end of the program with the
// DOS error number as exit code.
[[noreturn]] void runError(std::uint16_t dosErrorCode);
std::string_view dosErrorText(std::uint16_t dosErrorCode);

// Before anything is drawn: the host chooses the sysop's screen from what is
// known at start; what the console held already is shown on it.
void chooseScreen(const host::SessionFacts& facts);
// The host settles which device is the caller's line (and the sysop's
// screen, when not chosen yet).
host::Settlement settleSession(const host::SessionFacts& facts);
// One line for the board's log of the door's standard error (the host adds
// the program's name); `text` is code page 437.
void reportError(std::string_view text);
// Text for standard output.
void printText(std::string_view text);
// How the door's state is read when somebody looks at the node from outside.
void tellDoorState(std::function<host::DoorState()> source);
// There is a local screen (and keyboard) to show things on.
bool localScreenPresent();
// The callers' terminals take a form feed for a line feed: an ANSI caller's
// screen is cleared with ESC [ H ESC [ 2 J.
bool callerClearedByAnsi();
// The last local key came from a screen the sysop chose (--console=tty, a
// viewer of kestrel-sysop): a child program may run there.
bool shellScreenTrusted();

void resetProcess();

} // namespace kestrel::pc
