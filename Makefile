# The set-up commands of the README. Each installs what a fresh Debian
# machine lacks, then builds with CMake. `make` alone builds both programs an
# installation holds: build/default/kestrel and build/default/kestrel-sysop.
.PHONY: all demo test unit deps build program programs asan format format-check fuzz fuzz-short fuzz-long package package-amd64 package-arm64 package-armhf arm arm-deps arm-test install-check clean

all: programs

PACKAGES := cmake g++ python3 clang clang-format clang-tidy libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev tmux libvterm-dev pkg-config

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" -ne 0 ] && SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

# Only the program, not the tests and benchmarks.
program: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target kestrel

demo: program
	cd examples/node && ../../build/default/kestrel --console=tty /L

# The programs an installation holds (the door and kestrel-sysop).
programs: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target kestrel kestrel-sysop

# The Debian packages of the three architectures: build/default (amd64),
# build/arm64 and build/armhf, each kestrel_<version>_<arch>.deb, installable
# with `apt install ./kestrel_*.deb` on its machine. Each is checked after it
# is built; the foreign ones' programs run through the emulator.
package: package-amd64 package-arm64 package-armhf

package-amd64: programs
	cd build/default && cpack -G DEB
	tools/package_check.sh build/default

package-arm64 package-armhf: package-%: arm-deps
	cmake --preset $* >/dev/null
	cmake --build --preset $* --target kestrel kestrel-sysop
	cd build/$* && cpack -G DEB
	tools/package_check.sh build/$*

# The Raspberry Pi builds (arm64 and armhf): Debian's cross compilers, the
# target's libraries as multiarch packages, qemu-user-static for the tests.
# `make arm` builds both programs, the tests and the benchmarks of both;
# `make arm-test` runs their tests under the emulator.
ARM_ARCHES := arm64 armhf

arm-deps:
	tools/arm_deps.sh

arm: arm-deps
	for a in $(ARM_ARCHES); do \
	  cmake --preset $$a >/dev/null && cmake --build --preset $$a || exit 1; \
	done

arm-test: arm
	for a in $(ARM_ARCHES); do ctest --preset $$a || exit 1; done

# The install rule into a scratch prefix: the program, the man page and the
# example node must be there, and the installed program must serve that node.
install-check: programs
	tools/install_check.sh build/default

# Every test: the unit tests and the process tests that start the built
# programs (ctest labels "unit" and "process").
test: build
	ctest --preset default

# The edit loop: builds only the unit runner (and the picture tool its check
# needs), then runs the tests labelled "unit", none of which starts a program.
unit: deps
	cmake --preset default >/dev/null
	cmake --build --preset default --target kestrel_unit_tests kestrel-crunch
	ctest --preset default -L '^unit$$'

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz

# Each fuzzer from its seed corpus under fuzz/corpus/, with its dictionary and
# input length (fuzz/run): 20 seconds each, or 10 minutes each.
fuzz-short: fuzz
	fuzz/run 20

fuzz-long: fuzz
	fuzz/run 600

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
