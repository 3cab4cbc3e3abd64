#!/usr/bin/env bash
# Installs the build into a scratch prefix with `cmake --install` and checks
# that both programs, the man pages and the example node's tracked files are
# there and nothing of a node that has been run (KESTREL.LOG, .kestrel/), then runs
# the installed program on a copy of the example node as a board would (a
# socketpair as standard input and output, no host option) and checks that
# the caller is served. Usage: tools/install_check.sh [build directory]
set -euo pipefail
. "$(dirname "$0")/installed_tree.sh"
build=${1:-build/default}
prefix=$(mktemp -d /tmp/kestrel-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix/usr" >/dev/null
check_installed_tree "$prefix" "install check"
tools/serve_node.py "$prefix/usr/bin/kestrel" "$prefix/usr/share/doc/kestrel/examples/node"
echo "install check: program, man page and example node installed; the node serves a caller"
