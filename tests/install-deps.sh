#!/usr/bin/env bash
# Installs the Debian packages that building and testing tarnquill needs, when any is missing;
# then dolphin-tool from the npm registry into tests/peer-tools, the Windows build's codecs into
# build/windows-codecs, the Debian 11 root that the Linux wheel's library is built in
# (tests/build-wheel-root.sh) and the WebAssembly build's codecs into build/wasm-codecs, each only
# when missing or out of date.
# Usage: bash tests/install-deps.sh [--build | --package]
#   --build    only what the release build of the program and library needs (the README's
#              Quick start): CMake, g++, GoogleTest and the codecs' and OpenSSL's -dev packages
#   --package  that, and what the Linux release files are made with
#              (cmake --build --preset release --target package), the wheel's Debian 11 root too
# Installing needs root; with nothing missing it needs none.
set -euo pipefail
cd "$(dirname "$0")/.."

# --- What a part of the work needs (--build, --package) ---
build_packages=(cmake make g++ libgtest-dev zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libssl-dev)
package_packages=("${build_packages[@]}" dpkg-dev file git python3-setuptools python3-wheel
                  python3-pip debootstrap)
mode=${1:-}
case $mode in
  "" ) ;;
  --build | --package ) ;;
  * )
    echo "usage: bash tests/install-deps.sh [--build | --package]" >&2
    exit 2 ;;
esac
# --- end of what a part of the work needs ---

packages=(
  cmake make g++ git libgtest-dev clang-format   # the Linux build and its tests
  clang libclang-rt-14-dev                       # the fuzz target
  libssl-dev                                     # the fuzz target's SHA-1, against the digest's
  valgrind strace                                # the memory and system-call checks
  g++-mingw-w64-x86-64-posix wine64 wine         # the Windows build, tested under Wine
  wit                                            # writes real CISO containers for the tests
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev  # the codecs the containers are compressed with
  libssl-dev                                     # libcrypto: SHA-1 and MD5
  libz-mingw-w64-dev                             # zlib for the Windows build
  perl                                           # OpenSSL's Configure, built for Windows
  psmisc                                         # fuser, to wait for another apt to finish
  hyperfine time                                 # the benchmark's wall time and peak memory
  dpkg-dev lintian file pkg-config               # the Debian packages, their lint and consumers
  mandoc man-db                                  # lint the manual page, groff's way too
  python3-jsonschema                             # validates reports against their schema
  python3-pytest python3-pip python3-setuptools  # installs and tests the Python package
  python3-wheel python3-venv                     # builds the Python wheel, installs it in a venv
  icoutils                                       # reads the Windows program's resources back
  diffoscope-minimal                             # shows what differs between two release builds
  zip                                            # makes the Windows archive with fixed owners and times
  node-typescript                                # checks the npm package's TypeScript declarations
  # >>> the Python wheel's Debian 11 root
  debootstrap                                    # makes it (tests/build-wheel-root.sh)
  # <<< the Python wheel's Debian 11 root
  emscripten                                     # the WebAssembly build (the wasm presets)
)

# --- 64-bit ARM Linux (the linux-arm64 preset) and clang with libc++ (the libcxx preset)
# The cross compiler and Debian's arm64 packages of the codecs, libcrypto and GoogleTest beside
# this machine's (multiarch), run by qemu-user; the arm64 C++ runtime is what the dynamically
# linked test programs load under qemu. LLVM's libc++, macOS's C++ standard library, for clang.
packages+=(
  g++-aarch64-linux-gnu qemu-user-static
  zlib1g-dev:arm64 libbz2-dev:arm64 liblzma-dev:arm64 libzstd-dev:arm64 libssl-dev:arm64
  libgtest-dev:arm64 libstdc++6:arm64
  libc++-dev libc++abi-dev
)
# apt offers arm64 packages once dpkg takes the architecture; the update below then lists them.
if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  dpkg --add-architecture arm64
fi
# --- end of 64-bit ARM Linux and libc++

# npm for dolphin-tool and the npm packages, unless a Node.js that is already installed brings its
# own.
command -v npm >/dev/null || packages+=(npm)

# --- A part of the work installs only its own packages ---
if [ "$mode" = --build ]; then
  packages=("${build_packages[@]}")
elif [ "$mode" = --package ]; then
  packages=("${package_packages[@]}")
fi
# --- end of a part of the work ---

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}; install them (as root: bash $0${mode:+ $mode})" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  # Another apt (an image's own updates at boot) may hold the locks for a while.
  while command -v fuser >/dev/null &&
        fuser /var/lib/dpkg/lock-frontend /var/lib/apt/lists/lock >/dev/null 2>&1; do
    sleep 5
  done
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}"
fi

# --- A part of the work ends here, the wheel's Debian 11 root made for the release files ---
if [ "$mode" = --build ]; then
  exit 0
elif [ "$mode" = --package ]; then
  bash tests/build-wheel-root.sh
  exit 0
fi
# --- end of a part of the work ---

# dolphin-tool, a general disc tool that writes and reads the tests' GCZ, WIA and RVZ files, at
# the version tests/peer-tools/package-lock.json pins; installed again when the lock changes.
peer_tools=tests/peer-tools
if ! cmp -s "$peer_tools/package-lock.json" "$peer_tools/node_modules/.tarnquill-installed-lock"; then
  (cd "$peer_tools" && npm ci --no-audit --no-fund)
  cp "$peer_tools/package-lock.json" "$peer_tools/node_modules/.tarnquill-installed-lock"
fi

# zstd, liblzma, bzip2 and libcrypto for the Windows build, from Debian's source packages.
bash tests/build-windows-codecs.sh

# The Debian 11 root that the Linux wheel's library is built and tested in.
bash tests/build-wheel-root.sh

# zlib, zstd, liblzma, bzip2 and libcrypto for the WebAssembly build, from Debian's source packages.
bash tests/build-wasm-codecs.sh
