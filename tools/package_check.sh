#!/usr/bin/env bash
# Checks the Debian package `make package` built: apt accepts it for
# installation on this system (a simulated `apt install ./kestrel_*.deb`,
# which resolves its dependencies without changing the system), it holds both
# programs, the man pages and the example node's tracked files and nothing of
# a node that has been run (KESTREL.LOG, .kestrel/), and the packaged program
# serves the packaged node. A cross build's package (arm64, armhf) is
# accepted once its architecture is one dpkg knows (tools/arm_deps.sh adds
# it), and its programs run through the build's emulator.
# Usage: tools/package_check.sh [build directory]
set -euo pipefail
. "$(dirname "$0")/installed_tree.sh"
build=${1:-build/default}
deb=$(ls "$build"/kestrel_*.deb | head -n 1)
# The emulator the cross build found (empty for a native build).
emulator=$(sed -n 's/^KESTREL_QEMU_PATH:FILEPATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
export KESTREL_EMULATOR=${KESTREL_EMULATOR:-$emulator}
arch=$(dpkg-deb -f "$deb" Architecture)
case "$(basename "$deb")" in
  *_"$arch".deb) ;;
  *) echo "package check: $(basename "$deb") is not named for its architecture $arch" >&2; exit 1 ;;
esac
apt-get install --simulate -qq "$(realpath "$deb")" >/dev/null
root=$(mktemp -d /tmp/kestrel-deb-XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
check_installed_tree "$root" "package check: $(basename "$deb")"
# The programs are built for the architecture the package is named for.
case "$arch" in
  amd64) machine="X86-64" ;;
  arm64) machine="AArch64" ;;
  armhf) machine="ARM" ;;
  *) machine="" ;;
esac
for program in kestrel kestrel-sysop; do
  got=$(LC_ALL=C readelf -h "$root/usr/bin/$program" | sed -n 's/^ *Machine: *//p')
  if [ -n "$machine" ] && [[ "$got" != *"$machine" ]]; then
    echo "package check: $program in the $arch package is built for $got" >&2
    exit 1
  fi
done
tools/serve_node.py "$root/usr/bin/kestrel" "$root/usr/share/doc/kestrel/examples/node"
echo "package check: $(basename "$deb") ($arch) installs, and its program serves its example node"
