#!/usr/bin/env python3
"""Fails when a source file under src/ includes a header of a layer it does not
link, or when code outside src/host/linux/ includes a Linux system header.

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


linux_headers = re.compile(
    r"#include <(unistd|fcntl|termios|poll|pty|dirent|netdb|pwd|spawn|signal|utmp)\.h>"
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
    if own != "host/linux":
        for line in text.splitlines():
            if linux_headers.search(line):
                faults.append(f"src/{rel}: {line.strip()} outside host/linux/")

for fault in faults:
    print(fault)
if faults:
    print(f"{len(faults)} include(s) against the layers")
    sys.exit(1)
print(f"layers: {checked} files checked, no include points up")
