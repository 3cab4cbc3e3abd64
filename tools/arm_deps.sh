#!/usr/bin/env bash
# Installs what the Raspberry Pi builds need on a Debian host: the cross
# compilers, the target's libraries as multiarch packages (the test framework,
# the C and C++ runtimes the tests link and run against) and the user-mode
# emulator the tests run under. binfmt_misc is left alone: the build names the
# emulator for every foreign program it runs.
set -euo pipefail
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
want=(crossbuild-essential-arm64 crossbuild-essential-armhf qemu-user-static)
for arch in arm64 armhf; do
  want+=("libgtest-dev:$arch" "libgmock-dev:$arch" "libc6:$arch" "libstdc++6:$arch" "libgcc-s1:$arch")
done
missing=()
for p in "${want[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
for arch in arm64 armhf; do
  dpkg --print-foreign-architectures | grep -qx "$arch" || $SUDO dpkg --add-architecture "$arch"
done
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
