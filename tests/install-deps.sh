#!/usr/bin/env bash
# Installs the Debian packages that building and testing tarnquill needs, when any is missing;
# then dolphin-tool from the npm registry into tests/peer-tools, the Windows build's codecs into
# build/windows-codecs, the Python wheel's bzip2 into build/wheel-codecs and the WebAssembly
# build's codecs into build/wasm-codecs, each only when missing or out of date.
set -euo pipefail
cd "$(dirname "$0")/.."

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
  emscripten                                     # the WebAssembly build (the wasm presets)
)

# npm for dolphin-tool and the npm packages, unless a Node.js that is already installed brings its
# own.
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -ne 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}; install them (as root: bash $0)" >&2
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

# dolphin-tool, a general disc tool that writes and reads the tests' GCZ, WIA and RVZ files, at
# the version tests/peer-tools/package-lock.json pins; installed again when the lock changes.
peer_tools=tests/peer-tools
if ! cmp -s "$peer_tools/package-lock.json" "$peer_tools/node_modules/.tarnquill-installed-lock"; then
  (cd "$peer_tools" && npm ci --no-audit --no-fund)
  cp "$peer_tools/package-lock.json" "$peer_tools/node_modules/.tarnquill-installed-lock"
fi

# zstd, liblzma, bzip2 and libcrypto for the Windows build, from Debian's source packages.
bash tests/build-windows-codecs.sh

# bzip2 for the Python wheel's shared library, position-independent, from Debian's source package.
bash tests/build-wheel-codecs.sh

# zlib, zstd, liblzma, bzip2 and libcrypto for the WebAssembly build, from Debian's source packages.
bash tests/build-wasm-codecs.sh
