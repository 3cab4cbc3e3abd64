#!/usr/bin/env bash
# The checks of tools/installed_tree.sh against the install rule's real
# output: a clean install passes; a builder's KESTREL.LOG (any case) or
# .kestrel/ in the example node, a missing kestrel-sysop, or a file git does
# not track each fail it. Usage: tools/installed_tree_test.sh BUILD_DIRECTORY
set -euo pipefail
. "$(dirname "$0")/installed_tree.sh"
build=$1
work=$(mktemp -d /tmp/kestrel-tree-test-XXXXXX)
trap 'rm -rf "$work"' EXIT
fresh() {
  rm -rf "$work/root"
  cmake --install "$build" --prefix "$work/root/usr" >/dev/null
  node="$work/root/usr/share/doc/kestrel/examples/node"
}
expect_fail() {
  if check_installed_tree "$work/root" "tree test" 2>"$work/err"; then
    echo "FAIL: accepted an installation with $1" >&2
    exit 1
  fi
  grep -q "$2" "$work/err" || { echo "FAIL: $1: unexpected message: $(cat "$work/err")" >&2; exit 1; }
  echo "refused: $1 ($(head -n 1 "$work/err"))"
}
fresh
check_installed_tree "$work/root" "tree test"
echo "accepted: the install rule's output"
fresh; echo x >"$node/KESTREL.LOG"; expect_fail "KESTREL.LOG in the node" "KESTREL.LOG"
fresh; echo x >"$node/kestrel.log"; expect_fail "kestrel.log in lower case" "kestrel.log"
fresh; mkdir "$node/.kestrel"; expect_fail "a .kestrel folder" ".kestrel"
fresh; rm "$work/root/usr/bin/kestrel-sysop"; expect_fail "no kestrel-sysop" "kestrel-sysop is missing"
fresh; echo x >"$node/NOTES.TXT"; expect_fail "an untracked file" "differs from the files git tracks"
fresh; rm "$node/DOOR32.SYS"; expect_fail "a tracked file left out" "differs from the files git tracks"
