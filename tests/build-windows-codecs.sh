#!/usr/bin/env bash
# Builds static MinGW-w64 x86_64 libraries of zstd, liblzma, bzip2 and OpenSSL's libcrypto (SHA-1
# and MD5) from Debian's own source packages, which Debian builds for Linux only, into PREFIX
# (default build/windows-codecs, where the windows preset looks). zlib for Windows is Debian's
# libz-mingw-w64-dev.
# Beside each library, in share/doc/<source package>, its source package's Debian copyright file
# and a record of what it built (read by cmake/notices.cmake, so that every program that links a
# library here carries its licence).
# Usage: tests/build-windows-codecs.sh [PREFIX]
#
# The prefix is rebuilt only when it is missing or was built from other versions or by another
# version of this script. Needs no root: apt reads the source index into a folder of its own,
# from deb-src twins of the archives the system's apt names, in either form
# (tests/apt-source-index.sh), so the system's apt state is never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "${1:-build/windows-codecs}")
jobs=${TARNQUILL_JOBS:-4}

# Versions the archive serves (the security suite does not keep every source it lists).
sources=("libzstd=1.5.4+dfsg2-5" "xz-utils=5.4.1-1+deb12u2" "bzip2=1.0.8-5" "openssl=3.0.20-1~deb12u2")
stamp_file=$prefix/BUILT-FROM
stamp="$(printf '%s\n' "${sources[@]}")
script $(cat "$0" tests/apt-source-index.sh | sha256sum | cut -d' ' -f1)"
if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "building the Windows codecs (${sources[*]}) into $prefix"

# apt's state for the source index only.
source tests/apt-source-index.sh
source_index "$work" || exit 1
mkdir "$work/download"
for source in "${sources[@]}"; do
  if ! (cd "$work/download" &&
        apt-get "${apt_options[@]}" source --download-only "$source" >"$work/apt-source.log" 2>&1); then
    cat "$work/apt-source.log" >&2
    echo "cannot fetch the source package ${source/=/ } from the configured archive;" \
         "it serves: $(apt-cache "${apt_options[@]}" showsrc "${source%%=*}" 2>/dev/null |
                      sed -n 's/^Version: //p' | tr '\n' ' ')" >&2
    echo "pin one of those in $0" >&2
    exit 1
  fi
done

# Debian's patches applied, as in Debian's own builds.
mkdir "$work/src"
for dsc in "$work"/download/*.dsc; do
  (cd "$work/src" && dpkg-source -q -x --no-check "$dsc" >/dev/null)
done
src_dir() { find "$work/src" -maxdepth 1 -type d -name "$1-*" | head -n 1; }

# version_of <source package>: the version pinned above.
version_of() {
  local source
  for source in "${sources[@]}"; do
    if [ "${source%%=*}" = "$1" ]; then
      echo "${source#*=}"
      return
    fi
  done
  echo "no version pinned for $1" >&2
  exit 1
}

# record_licence <source package> <source folder> <archive below the prefix>...: the licence of
# the archives, as the Debian package of the same source states it.
record_licence() {
  local doc=$stage/share/doc/$1 version
  version=$(version_of "$1")
  mkdir -p "$doc"
  install -m 644 "$2/debian/copyright" "$doc/copyright"
  printf 'Source: %s\nVersion: %s\nFiles: %s\n' "$1" "$version" "${*:3}" >"$doc/built-from"
}

# Installed as if into the prefix (the packages' files name it), staged until all four are built.
stage=$work/destdir$prefix
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
# No folder of this build reaches the libraries, so they are the same wherever they are built.
cflags="-ffile-prefix-map=$work=."
cmake_options=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_C_FLAGS="$cflags" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF)

# zstd: the library alone, static, single-threaded (the reader decompresses in one thread).
zstd=$(src_dir libzstd)
cmake -S "$zstd/build/cmake" -B "$work/build/zstd" "${cmake_options[@]}" -DZSTD_BUILD_PROGRAMS=OFF \
  -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF \
  -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF >"$work/zstd.log" 2>&1 ||
  { cat "$work/zstd.log" >&2; exit 1; }
cmake --build "$work/build/zstd" -j "$jobs" >>"$work/zstd.log" 2>&1 || { cat "$work/zstd.log" >&2; exit 1; }
DESTDIR=$work/destdir cmake --install "$work/build/zstd" >>"$work/zstd.log" 2>&1 || { cat "$work/zstd.log" >&2; exit 1; }
record_licence libzstd "$zstd" lib/libzstd.a

# liblzma: xz 5.4.1 cannot leave out xz.exe, so only the library is built and installed.
xz=$(src_dir xz-utils)
cmake -S "$xz" -B "$work/build/xz" "${cmake_options[@]}" >"$work/xz.log" 2>&1 ||
  { cat "$work/xz.log" >&2; exit 1; }
cmake --build "$work/build/xz" --target liblzma -j "$jobs" >>"$work/xz.log" 2>&1 ||
  { cat "$work/xz.log" >&2; exit 1; }
DESTDIR=$work/destdir cmake --install "$work/build/xz" --component liblzma_Development >>"$work/xz.log" 2>&1 ||
  { cat "$work/xz.log" >&2; exit 1; }
record_licence xz-utils "$xz" lib/liblzma.a

# bzip2 has only a Makefile for Unix: the library's sources, compiled as it compiles them.
bzip2=$(src_dir bzip2)
mkdir -p "$work/build/bzip2" "$stage/lib" "$stage/include"
objects=()
for unit in blocksort huffman crctable randtable compress decompress bzlib; do
  x86_64-w64-mingw32-gcc-posix -O2 -D_FILE_OFFSET_BITS=64 $cflags -c "$bzip2/$unit.c" \
    -o "$work/build/bzip2/$unit.o"
  objects+=("$work/build/bzip2/$unit.o")
done
rm -f "$stage/lib/libbz2.a"
x86_64-w64-mingw32-ar rcD "$stage/lib/libbz2.a" "${objects[@]}"
x86_64-w64-mingw32-ranlib -D "$stage/lib/libbz2.a"
install -m 644 "$bzip2/bzlib.h" "$stage/include/bzlib.h"
record_licence bzip2 "$bzip2" lib/libbz2.a

# libcrypto: SHA-1 and MD5 with their assembly for every x86-64 processor (the SHA instructions
# where the processor has them, chosen at run time), and as little else as OpenSSL lets go (but
# not its deprecated API: the library calls SHA1_Update and MD5_Update). The tree is configured in
# place, so that no folder of this build reaches the objects, and with OpenSSL's own fixed install
# folders (unused: the library is staged by hand). Its build information takes the date of
# Debian's changelog entry instead of the time of the build. Only libcrypto.a is made: no
# programs, no libssl, no tests.
openssl=$(src_dir openssl)
openssl_options=(no-shared no-module no-dso no-engine no-bulk no-ssl no-tls no-dtls no-tests no-legacy
                 no-sock no-autoload-config no-async no-ui-console no-ec no-dh no-dsa no-threads
                 no-err no-stdio no-posix-io no-secure-memory no-cached-fetch no-rdrand no-srtp)
(cd "$openssl" &&
  export SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -STimestamp)" &&
  ./Configure mingw64 "${openssl_options[@]}" --cross-compile-prefix=x86_64-w64-mingw32- \
    CC=gcc-posix >"$work/openssl.log" 2>&1 &&
  make -j "$jobs" build_generated libcrypto.a >>"$work/openssl.log" 2>&1) ||
  { cat "$work/openssl.log" >&2; exit 1; }
install -m 644 "$openssl/libcrypto.a" "$stage/lib/libcrypto.a"
mkdir -p "$stage/include/openssl"
install -m 644 "$openssl"/include/openssl/*.h "$stage/include/openssl/"
record_licence openssl "$openssl" lib/libcrypto.a

printf '%s\n' "$stamp" >"$stage/BUILT-FROM"
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
mv "$stage" "$prefix"
echo "built the Windows codecs into $prefix"
