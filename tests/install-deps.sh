#!/usr/bin/env bash
# Installs the Debian packages that building and testing tarnquill needs, when any is missing.
set -euo pipefail

packages=(
  cmake make g++ git libgtest-dev clang-format   # the Linux build and its tests
  clang libclang-rt-14-dev                       # the fuzz target
  valgrind strace                                # the memory and system-call checks
  g++-mingw-w64-x86-64-posix wine64 wine         # the Windows build, tested under Wine
  wit                                            # writes real CISO containers for the tests
  hyperfine time                                 # the benchmark's wall time and peak memory
  dpkg-dev lintian file pkg-config               # the Debian packages, their lint and consumers
  mandoc man-db                                  # lint the manual page, groff's way too
  python3-jsonschema                             # validates reports against their schema
  icoutils                                       # reads the Windows program's resources back
  diffoscope-minimal                             # shows what differs between two release builds
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}; install them (as root: bash $0)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
