#!/usr/bin/env bash
# Checks the Debian package `make package` built: apt accepts it for
# installation on this system (a simulated `apt install ./kestrel_*.deb`,
# which resolves its dependencies without changing the system), it holds the
# program, the man page and the example node, and the packaged program serves
# the packaged node. Usage: tools/package_check.sh [build directory]
set -euo pipefail
build=${1:-build/default}
deb=$(ls "$build"/kestrel_*.deb | head -n 1)
apt-get install --simulate -qq "$(realpath "$deb")" >/dev/null
root=$(mktemp -d /tmp/kestrel-deb-XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for f in usr/bin/kestrel usr/bin/kestrel-sysop usr/share/man/man1/kestrel.1 usr/share/doc/kestrel/examples/node/DOOR.SYS; do
  [ -e "$root/$f" ] || { echo "package check: $f is missing from $deb" >&2; exit 1; }
done
"$root/usr/bin/kestrel" --version >/dev/null
tools/serve_node.py "$root/usr/bin/kestrel" "$root/usr/share/doc/kestrel/examples/node"
echo "package check: $(basename "$deb") installs, and its program serves its example node"
