// DOS: files by DOS name, open modes with sharing, error codes, date and
// time, and the install checks the door asks for (INT 21h, 2Fh and 15h).
#pragma once

#include "host/host.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::pc {

namespace dosError {
constexpr std::uint16_t none = 0;
constexpr std::uint16_t fileNotFound = 2;
constexpr std::uint16_t pathNotFound = 3;
constexpr std::uint16_t tooManyOpenFiles = 4;
constexpr std::uint16_t accessDenied = 5;
constexpr std::uint16_t invalidHandle = 6;
constexpr std::uint16_t invalidAccess = 12;
constexpr std::uint16_t readFault = 30;
constexpr std::uint16_t notRegularFile = 26; // a FIFO, a device or a directory in a file's place
constexpr std::uint16_t writeFault = 29;
constexpr std::uint16_t sharingViolation = 32;
constexpr std::uint16_t diskFull = 39;
} // namespace dosError

// Open modes: bits 0-2 access (0 read, 1 write, 2 read/write), bits 4-6
// sharing (0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny
// none). 2 is read/write in compatibility mode, 42h read/write deny none.
namespace openMode {
constexpr std::uint8_t read = 0x00;
constexpr std::uint8_t write = 0x01;
constexpr std::uint8_t readWrite = 0x02;
constexpr std::uint8_t denyAll = 0x10;
constexpr std::uint8_t denyWrite = 0x20;
constexpr std::uint8_t denyRead = 0x30;
constexpr std::uint8_t denyNone = 0x40;
} // namespace openMode

// The Linux path for a DOS name: an optional drive letter is dropped, "\" and
// "/" both separate components, a leading separator starts at the root, and
// each component is matched exactly first, then ignoring letter case. A
// component that matches nothing keeps the spelling given. `missingDirectory`
// tells that a directory on the way does not exist.
std::string dosPath(std::string_view name, bool* missingDirectory = nullptr);

// What the last file operation that failed did wrong, in plain words for the
// sysop: "cannot write /srv/door/KESTREL.LOG: Permission denied", or for a
// file that is not there "/srv/door/AVAIL.CLR: No such file or directory".
// Empty when none has failed, or when `error` is given and the last failure
// gave another one (an error the program raised itself, with no file
// operation behind it). Operations that succeed after it (an unlock on the
// way out) leave it as it is.
std::string dosFailureText(std::uint16_t error = dosError::none);
// The Linux path, made absolute, of any DOS name: for messages to the sysop.
std::string dosFullPath(std::string_view name);

// DOS handles; every result is a DOS error code (0: success).
[[nodiscard]] std::uint16_t dosOpen(std::string_view name, std::uint8_t mode, int& handle);
[[nodiscard]] std::uint16_t dosCreate(std::string_view name, int& handle);
// Opens for reading and appending, sharing with every other opener (deny
// none): each write lands at the end of the file as one piece, whatever other
// processes append meanwhile. With `create` a missing file is made; an
// existing one keeps its contents.
[[nodiscard]] std::uint16_t dosOpenAppend(std::string_view name, bool create, int& handle);
[[nodiscard]] std::uint16_t dosRead(int handle, void* buffer, std::size_t count, std::size_t& got);
[[nodiscard]] std::uint16_t dosWrite(int handle, const void* buffer, std::size_t count,
                                     std::size_t& wrote);
[[nodiscard]] std::uint16_t dosSeek(int handle, std::int64_t offset, int whence,
                                    std::uint64_t& position);
[[nodiscard]] std::uint16_t dosTruncate(int handle, std::uint64_t length);
[[nodiscard]] std::uint16_t dosClose(int handle);
// An exclusive lock for a short critical section (other nodes wait). It does
// not conflict with the sharing mode a file was opened in.
[[nodiscard]] std::uint16_t dosLock(int handle);
[[nodiscard]] std::uint16_t dosUnlock(int handle);
// Closes every open handle, as DOS does when a program ends.
void dosCloseAll();
bool dosFileExists(std::string_view name);

// Date and time of the local clock.
host::LocalTime dosNow();

void dosServices(struct Registers& regs);       // INT 21h
void multiplexServices(struct Registers& regs); // INT 2Fh
void systemServices(struct Registers& regs);    // INT 15h

void resetDos();

} // namespace kestrel::pc
