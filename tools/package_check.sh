#!/usr/bin/env bash
# Checks the Debian package `make package` built: apt accepts it for
# installation on this system (a simulated `apt install ./kestrel_*.deb`,
# which resolves its dependencies without changing the system), it holds both
# programs, the man pages and the example node's tracked files and nothing of
# a node that has been run (KESTREL.LOG, .kestrel/), and the packaged program
# serves the packaged node. Usage: tools/package_check.sh [build directory]
set -euo pipefail
. "$(dirname "$0")/installed_tree.sh"
build=${1:-build/default}
deb=$(ls "$build"/kestrel_*.deb | head -n 1)
apt-get install --simulate -qq "$(realpath "$deb")" >/dev/null
root=$(mktemp -d /tmp/kestrel-deb-XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
check_installed_tree "$root" "package check: $(basename "$deb")"
tools/serve_node.py "$root/usr/bin/kestrel" "$root/usr/share/doc/kestrel/examples/node"
echo "package check: $(basename "$deb") installs, and its program serves its example node"
