#!/usr/bin/env bash
# Builds tarnquill every way it ships or is checked, and runs every test. Fails on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tests/install-deps.sh
# Here every test must run: a test whose tool is missing fails instead of being skipped.
export TARNQUILL_REQUIRE_ALL_TOOLS=1

jobs=${TARNQUILL_JOBS:-$(nproc)}
step() { printf '\n=== %s\n' "$*"; }

step "formatting"
# The source tree as it stands, with or without git: an extracted source archive has none.
find include src tests fuzz bench \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
  xargs -0 clang-format --dry-run --Werror

# What ships, under both sanitizers (with LeakSanitizer), and the other ways the library is
# built: shared beside the self-contained program, and with none of the presets' choices, the
# library static and shared.
for preset in release debug release-shared plain plain-shared; do
  step "$preset: build and test"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

step "tsan: the digest's threads and every verification under ThreadSanitizer"
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"

# --- 64-bit ARM Linux under qemu-user, and clang with libc++
# The program, the library and their tests for 64-bit ARM, run by qemu-aarch64-static; wit and
# dolphin-tool, which write and read the interoperability tests' files, run natively.
step "linux-arm64: cross-build for 64-bit ARM Linux, and test under qemu-user"
cmake --preset linux-arm64
cmake --build --preset linux-arm64 -j "$jobs"
ctest --preset linux-arm64 -j "$jobs"

step "libcxx: build and test with clang and LLVM's libc++, the C++ standard library of macOS"
cmake --preset libcxx
cmake --build --preset libcxx -j "$jobs"
ctest --preset libcxx -j "$jobs"
# --- end of 64-bit ARM Linux and libc++

step "windows: cross-build, and test under Wine"
# Wine is slow to start: one prefix, the one the windows preset names, and one server for the
# whole leg, so no test pays for a fresh Wine. The first program of a new server also starts
# Wine's own services, which keep that program's output open until the server ends; started
# here, detached from every pipe, they hold up no test. Nothing may wait for a display or input,
# so Wine is told not to offer its Mono and Gecko installers.
export WINEPREFIX="$PWD/build/windows/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cmake --preset windows
mkdir -p "$WINEPREFIX"
# A server still shutting down would take the next run's first programs down with it.
trap 'wineserver -k 2>/dev/null && wineserver -w; true' EXIT
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
cmake --build --preset windows -j "$jobs" </dev/null
# Now and then Wine fails to start a program at all (no output, no time taken); such a test is
# run once more, and a failure that repeats still fails the run.
ctest --preset windows -j "$jobs" --repeat until-pass:2 </dev/null

step "valgrind: the command-line tests with the tool under valgrind"
cmake --preset valgrind
cmake --build --preset valgrind -j "$jobs"
ctest --preset valgrind -j "$jobs"

step "fuzz: the reader fuzz target for 60 seconds"
FUZZ_BUILD_JOBS=$jobs bash fuzz/run.sh 60

step "reproducible: the release files built twice, compared byte for byte"
bash tests/check-reproducible.sh

step "wasm: the WebAssembly program and @tarnquill/wasm, with threads and without, against release"
# Compared with the release preset's program and test images, built and tested above.
for preset in wasm wasm-nothreads; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

step "all tests passed"
