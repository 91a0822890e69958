#!/usr/bin/env bash
# Builds tarnquill every way it ships or is checked, and runs every test. Fails on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tests/install-deps.sh

jobs=$(nproc)
step() { printf '\n=== %s\n' "$*"; }

step "formatting"
git ls-files -- '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror

for preset in release debug; do
  step "$preset: build and test"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

step "all tests passed"
