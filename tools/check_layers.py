#!/usr/bin/env python3
"""Fails when a source file under src/ includes a header of a layer it does not
link, when code outside the Linux rooms (src/host/linux/, src/host/monitor/)
includes a Linux system header, or when a file of a pure room (src/host/codec/)
includes any header but the C++ standard library's and its layers'.

The layers and what each links are read from the kestrel_layer() lines of the
top CMakeLists.txt, so the build and this check cannot disagree: a file may
include headers of its own folder and of every layer its library reaches
through its links. The files directly in src/ (main.cpp, run.cpp) are the
composition and may include anything.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
src = root / "src"

layers = {}  # library name -> (folder, [linked libraries])
for m in re.finditer(r"^kestrel_layer\(([^)]*)\)", (root / "CMakeLists.txt").read_text(), re.M):
    name, folder, *deps = m.group(1).split()
    layers[name] = (folder, deps)
folders = {folder: name for name, (folder, _) in layers.items()}


def reach(name, seen=None):
    seen = set() if seen is None else seen
    if name in seen or name not in layers:
        return seen
    seen.add(name)
    for dep in layers[name][1]:
        reach(dep, seen)
    return seen


def folder_of(rel):
    """The longest layer folder holding the path (host/linux before host)."""
    best = None
    for folder in folders:
        if rel == folder or rel.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


# The rooms that may call Linux, and the rooms held to the standard library.
linux_rooms = ("host/linux", "host/monitor")
pure_rooms = ("host/codec",)
for room in linux_rooms + pure_rooms:
    if room not in folders:
        print(f"src/{room}: named by tools/check_layers.py but no layer of CMakeLists.txt")
        sys.exit(1)

standard_headers = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list
fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator latch
limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue
random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span
sstream stack stdexcept stop_token streambuf string string_view syncstream system_error thread
tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
version cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal
cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())
system_include = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)

linux_headers = re.compile(
    r"#include <(unistd|fcntl|termios|poll|pty|dirent|netdb|pwd|spawn|signal|utmp|malloc)\.h>"
    r"|#include <(sys|linux|netinet|arpa)/")
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

faults = []
checked = 0
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    rel = path.relative_to(src).as_posix()
    text = path.read_text(errors="replace")
    if "/" not in rel:
        continue
    checked += 1
    own = folder_of(rel)
    if own is None:
        faults.append(f"src/{rel}: in no layer of CMakeLists.txt")
        continue
    allowed = {layers[n][0] for n in reach(folders[own])}
    for header in include.findall(text):
        target = folder_of(header)
        if target is None:
            faults.append(f"src/{rel}: includes \"{header}\", which is in no layer")
        elif target not in allowed:
            faults.append(f"src/{rel}: includes \"{header}\" of {target}/, "
                          f"which {own}/ does not link")
    if own in pure_rooms:
        for header in system_include.findall(text):
            if header not in standard_headers:
                faults.append(f"src/{rel}: includes <{header}>, not of the C++ standard "
                              f"library, in the pure room {own}/")
    elif own not in linux_rooms:
        for line in text.splitlines():
            if linux_headers.search(line):
                faults.append(f"src/{rel}: {line.strip()} outside the Linux rooms "
                              f"({', '.join(r + '/' for r in linux_rooms)})")

for fault in faults:
    print(fault)
if faults:
    print(f"{len(faults)} include(s) against the layers")
    sys.exit(1)
print(f"layers: {checked} files checked, no include points up")
