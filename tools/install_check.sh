#!/usr/bin/env bash
# Installs the build into a scratch prefix with `cmake --install` and checks
# that the program, the man page and the example node are there, then runs
# the installed program on a copy of the example node as a board would (a
# socketpair as standard input and output, no host option) and checks that
# the caller is served. Usage: tools/install_check.sh [build directory]
set -euo pipefail
build=${1:-build/default}
prefix=$(mktemp -d /tmp/kestrel-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
for f in usr/bin/kestrel usr/bin/kestrel-sysop usr/share/man/man1/kestrel.1 usr/share/doc/kestrel/sysop-guide.md \
         usr/share/doc/kestrel/examples/node/KESTREL.CTL usr/share/doc/kestrel/examples/node/DOOR.SYS; do
  [ -e "$prefix/$f" ] || { echo "install check: $f is missing" >&2; exit 1; }
done
tools/serve_node.py "$prefix/usr/bin/kestrel" "$prefix/usr/share/doc/kestrel/examples/node"
echo "install check: program, man page and example node installed; the node serves a caller"
