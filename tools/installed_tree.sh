# Checks shared by tools/install_check.sh and tools/package_check.sh, sourced
# by both: what an installation under ROOT (the prefix, or an unpacked
# package) must hold and must not. check_installed_tree ROOT WHAT
# A foreign build's programs run through the emulator in KESTREL_EMULATOR.
check_installed_tree() {
  local root=$1 what=$2 node="$1/usr/share/doc/kestrel/examples/node"
  local f
  for f in usr/bin/kestrel usr/bin/kestrel-sysop usr/share/man/man1/kestrel.1 \
           usr/share/man/man1/kestrel-sysop.1 usr/share/doc/kestrel/sysop-guide.md \
           usr/share/doc/kestrel/examples/node/KESTREL.CTL usr/share/doc/kestrel/examples/node/DOOR.SYS; do
    [ -e "$root/$f" ] || { echo "$what: $f is missing" >&2; return 1; }
  done
  ${KESTREL_EMULATOR:+"$KESTREL_EMULATOR"} "$root/usr/bin/kestrel" --version >/dev/null
  ${KESTREL_EMULATOR:+"$KESTREL_EMULATOR"} "$root/usr/bin/kestrel-sysop" --version >/dev/null
  # A node directory that has been run holds its log and its private folder:
  # the builder's, never the sysop's to install.
  local stray
  stray=$(find "$root" \( -iname KESTREL.LOG -o -name .kestrel \) -printf '%P\n')
  if [ -n "$stray" ]; then
    echo "$what: holds files of a node that has been run: $stray" >&2
    return 1
  fi
  # The example node is the files git tracks there, no more and no fewer.
  local src
  src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    local want got
    want=$(git -C "$src" ls-files examples/node | sed 's|^examples/node/||' | sort)
    got=$(cd "$node" && find . -mindepth 1 -printf '%P\n' | sort)
    if [ "$want" != "$got" ]; then
      echo "$what: the example node differs from the files git tracks in examples/node" \
           "(the list in CMakeLists.txt):" >&2
      diff <(echo "$want") <(echo "$got") >&2 || true
      return 1
    fi
  fi
}
