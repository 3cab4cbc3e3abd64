#include "pc/dos.h"

#include "host/files.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/process.h"

#include <algorithm>
#include <map>
#include <vector>

namespace kestrel::pc {

// Host error codes are passed to DOS callers unchanged, so the two constants must stay equal.
static_assert(host::files::notRegularFile == dosError::notRegularFile);

namespace {

struct OpenFile {
    int fd = -1;
    std::string path; // the Linux path, for messages
};

// What the last file operation that failed was, while no other has run since.
enum class Operation : std::uint8_t {
    none,
    open,
    create,
    read,
    write,
    seek,
    truncate,
    lock,
    close
};
struct Failure {
    Operation operation = Operation::none;
    bool writing = false; // an open for writing or for reading and writing
    std::uint16_t error = 0;
    std::string path;
    std::string reason; // the host's words, or the DOS error's
};

struct DosState {
    std::map<int, OpenFile> handles; // DOS handle -> host descriptor
    int nextHandle = 5;              // 0-4 are the standard devices
    Failure failure;
};
DosState dos;

// The host's file system; a host without one cannot run the door's files.
host::Files& fileSystem() {
    host::Host& h = host::current();
    if (h.files == nullptr) host::detail::noFilesInstalled();
    return *h.files;
}

// Folds ASCII letters only, whatever the locale; bytes from 80h up must match exactly.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// An empty directory leaves the name relative, and a root of "/" gets no second slash.
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Records a failure of `operation` on `path` and gives its error back. The
// host's words come with errors the host gave; the DOS layer's own come
// with a DOS text.
std::uint16_t failedWith(std::uint16_t error, Operation operation, const std::string& path,
                         bool fromHost, bool writing = false) {
    Failure& f = dos.failure;
    f.operation = operation;
    f.writing = writing;
    f.error = error;
    f.path = path;
    f.reason = fromHost ? fileSystem().failureReason() : std::string{};
    if (f.reason.empty()) f.reason = std::string(dosErrorText(error));
    return error;
}

const OpenFile* openFile(int handle) {
    auto it = dos.handles.find(handle);
    return it == dos.handles.end() ? nullptr : &it->second;
}

// An operation on a handle: the result of `run(fd)`, recorded when it fails.
template <typename Run> std::uint16_t onHandle(int handle, Operation operation, Run run) {
    const OpenFile* file = openFile(handle);
    if (file == nullptr) return failedWith(dosError::invalidHandle, operation, {}, false);
    std::uint16_t err = run(file->fd);
    return err == 0 ? 0 : failedWith(err, operation, file->path, true);
}

int addHandle(int fd, const std::string& path) {
    int h = dos.nextHandle;
    while (dos.handles.count(h) != 0)
        ++h;
    dos.handles[h] = OpenFile{fd, path};
    dos.nextHandle = h + 1;
    return h;
}

std::uint16_t openResolved(std::string_view name, host::files::OpenRequest request, int& handle,
                           Operation operation) {
    handle = -1;
    bool writing = request.access != host::files::Access::read;
    if (name.empty()) return failedWith(dosError::fileNotFound, operation, {}, false, writing);
    bool missingDir = false;
    std::string path = dosPath(name, &missingDir);
    if (missingDir) return failedWith(dosError::pathNotFound, operation, path, false, writing);
    if (!host::current().dos.shareInstalled) request.lock = host::files::Lock::none;
    int fd = -1;
    std::uint16_t err = fileSystem().open(path, request, fd);
    if (err != 0) return failedWith(err, operation, path, true, writing);
    handle = addHandle(fd, path);
    return 0;
}

} // namespace

// The drive letter is dropped, so C:\DOOR and D:\DOOR name the same host directory. With
// /door/Msg.txt on disk, C:\DOOR\MSG.TXT gives /door/Msg.txt.
std::string dosPath(std::string_view name, bool* missingDirectory) {
    if (missingDirectory) *missingDirectory = false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        name.remove_prefix(2);
    std::vector<std::string> parts;
    // Noted before splitting, because empty parts are dropped and a leading separator would leave
    // no trace.
    bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
    std::string part;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);

    std::string path = absolute ? "/" : "";
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        bool last = i + 1 == parts.size();
        std::string exact = join(path, p);
        std::string chosen = exact;
        // An exact match wins, and the directory is listed only when there is none. A part that
        // matches nothing keeps the caller's spelling, which is the name a new file gets.
        if (p != "." && p != ".." && !fileSystem().exists(exact)) {
            if (fileSystem().listDirectory(path.empty() ? "." : path, entries)) {
                // Makes the choice independent of listing order: for readme, with README and
                // Readme both present, README sorts first and is taken.
                std::sort(entries.begin(), entries.end());
                for (const auto& e : entries) {
                    if (sameIgnoringCase(e, p)) {
                        chosen = join(path, e);
                        break;
                    }
                }
            }
        }
        // The last part is not checked, since it may be a file yet to be created. The loop goes on
        // after a missing directory so that the whole path can be reported.
        if (!last && missingDirectory && !fileSystem().isDirectory(chosen))
            *missingDirectory = true;
        path = chosen;
    }
    return path.empty() ? "." : path;
}

std::uint16_t dosOpen(std::string_view name, std::uint8_t mode, int& handle) {
    host::files::OpenRequest req;
    switch (mode & 0x07) {
    case 0: req.access = host::files::Access::read; break;
    case 1: req.access = host::files::Access::write; break;
    case 2: req.access = host::files::Access::readWrite; break;
    default:
        handle = -1;
        return failedWith(dosError::invalidAccess, Operation::open, std::string(name), false);
    }
    // Sharing is kept with flock: deny all, and compatibility mode when the
    // file is opened for writing, hold it exclusively; the other modes share.
    // Readers in compatibility mode share, so several nodes can show the same
    // message file at once.
    switch ((mode >> 4) & 0x07) {
    case 0:
        req.lock = req.access == host::files::Access::read ? host::files::Lock::shared
                                                           : host::files::Lock::exclusive;
        break;
    case 1: req.lock = host::files::Lock::exclusive; break;
    case 2:
    case 3:
    case 4: req.lock = host::files::Lock::shared; break;
    default:
        handle = -1;
        return failedWith(dosError::invalidAccess, Operation::open, std::string(name), false);
    }
    return openResolved(name, req, handle, Operation::open);
}

std::uint16_t dosCreate(std::string_view name, int& handle) {
    host::files::OpenRequest req;
    req.access = host::files::Access::readWrite;
    req.create = true;
    req.truncate = true;
    req.lock = host::files::Lock::none;
    return openResolved(name, req, handle, Operation::create);
}

std::uint16_t dosOpenAppend(std::string_view name, bool create, int& handle) {
    host::files::OpenRequest req;
    req.access = host::files::Access::readWrite;
    req.create = create;
    req.append = true;
    req.lock = host::files::Lock::none;
    return openResolved(name, req, handle, Operation::open);
}

std::uint16_t dosRead(int handle, void* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    return onHandle(handle, Operation::read,
                    [&](int fd) { return fileSystem().read(fd, buffer, count, got); });
}

std::uint16_t dosWrite(int handle, const void* buffer, std::size_t count, std::size_t& wrote) {
    wrote = 0;
    return onHandle(handle, Operation::write,
                    [&](int fd) { return fileSystem().write(fd, buffer, count, wrote); });
}

std::uint16_t dosSeek(int handle, std::int64_t offset, int whence, std::uint64_t& position) {
    return onHandle(handle, Operation::seek,
                    [&](int fd) { return fileSystem().seek(fd, offset, whence, position); });
}

std::uint16_t dosTruncate(int handle, std::uint64_t length) {
    return onHandle(handle, Operation::truncate,
                    [&](int fd) { return fileSystem().truncate(fd, length); });
}

std::uint16_t dosClose(int handle) {
    const OpenFile* file = openFile(handle);
    if (file == nullptr) return failedWith(dosError::invalidHandle, Operation::close, {}, false);
    OpenFile closing = *file;
    dos.handles.erase(handle);
    std::uint16_t err = fileSystem().close(closing.fd);
    return err == 0 ? 0 : failedWith(err, Operation::close, closing.path, true);
}

std::uint16_t dosLock(int handle) {
    return onHandle(handle, Operation::lock, [](int fd) { return fileSystem().lockExclusive(fd); });
}

std::uint16_t dosUnlock(int handle) {
    return onHandle(handle, Operation::lock, [](int fd) { return fileSystem().unlock(fd); });
}

void dosCloseAll() {
    // The program is ending: a close that fails has no one left to tell, and
    // the descriptor is gone either way.
    for (auto& [h, file] : dos.handles)
        (void)fileSystem().close(file.fd);
    dos.handles.clear();
}

// False for a directory, and when a directory on the way is missing.
bool dosFileExists(std::string_view name) {
    bool missingDir = false;
    std::string path = dosPath(name, &missingDir);
    return !missingDir && fileSystem().exists(path) && !fileSystem().isDirectory(path);
}

host::LocalTime dosNow() {
    return host::current().clock->localTime();
}

// Dispatches on AH and answers in the caller's registers; a function not listed leaves them all
// unchanged.
void dosServices(Registers& r) {
    const host::DosProfile& profile = host::current().dos;
    switch (r.ah()) {
    case 0x2A: { // get date: CX year, DH month, DL day, AL day of week
        host::LocalTime t = dosNow();
        r.cx = t.year;
        r.setDh(t.month);
        r.setDl(t.day);
        r.setAl(t.dayOfWeek);
        break;
    }
    case 0x2B:
        // AX=2B01h CX='DE' DX='SQ' is the multitasker's install check; plain
        // DOS fails the set-date call with AL=FFh.
        if (r.al() == 0x01 && r.cx == 0x4445 && r.dx == 0x5351 && profile.desqView) {
            r.bx = profile.desqViewVersion;
            r.setAl(0x00);
        } else {
            r.setAl(0xFF);
        }
        break;
    case 0x2C: { // get time: CH hour, CL minute, DH second, DL hundredths
        host::LocalTime t = dosNow();
        r.setCh(t.hour);
        r.setCl(t.minute);
        r.setDh(t.second);
        r.setDl(t.hundredths);
        break;
    }
    case 0x30: // version: AL major, AH minor
        r.setAl(profile.dosMajor);
        r.setAh(profile.dosMinor);
        r.bx = 0;
        r.cx = 0;
        break;
    default: break;
    }
}

void multiplexServices(Registers& r) {
    // AX=1000h: the file-sharing module's install check, AL=FFh when installed.
    if (r.ax == 0x1000) r.setAl(host::current().dos.shareInstalled ? 0xFF : 0x00);
}

void systemServices(Registers& r) {
    // AX=1000h gives up the rest of the time slice: an idle point.
    if (r.ax == 0x1000) idle();
}

std::string dosFailureText(std::uint16_t error) {
    const Failure& f = dos.failure;
    if (f.operation == Operation::none) return {};
    if (error != dosError::none && error != f.error) return {};
    std::string path =
        f.path.empty() ? std::string("a file not open") : fileSystem().absolute(f.path);
    // A file that is not there needs no verb: its path and that it is missing.
    if (f.error == dosError::fileNotFound || f.error == dosError::pathNotFound)
        return path + ": " + f.reason;
    std::string_view verb;
    switch (f.operation) {
    case Operation::open: verb = f.writing ? "write" : "read"; break;
    case Operation::create:
    case Operation::write:
    case Operation::truncate: verb = "write"; break;
    case Operation::read: verb = "read"; break;
    case Operation::seek: verb = "seek in"; break;
    case Operation::lock: verb = "lock"; break;
    case Operation::close: verb = "close"; break;
    case Operation::none: break;
    }
    // A FIFO, a device or a directory: no file to read or write at all.
    if (f.error == dosError::notRegularFile) verb = "open";
    return "cannot " + std::string(verb) + " " + path + ": " + f.reason;
}

std::string dosFullPath(std::string_view name) {
    return fileSystem().absolute(dosPath(name));
}

// The files must be closed before the table is replaced, or their descriptors would be lost still
// open. Numbering then restarts at 5.
void resetDos() {
    dosCloseAll();
    dos = DosState{};
}

} // namespace kestrel::pc
