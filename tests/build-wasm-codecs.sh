#!/usr/bin/env bash
# Builds static WebAssembly (wasm32-emscripten) libraries of zlib, zstd, liblzma, bzip2 and
# OpenSSL's libcrypto (SHA-1 and MD5) with Debian's emcc, from Debian's own source packages, into
# PREFIX (default build/wasm-codecs, where the wasm preset looks). Emscripten's own "ports" would
# fetch them from outside; these are Debian's sources with Debian's patches.
# Beside each library, in share/doc/<source package>, its source package's Debian copyright file
# and a record of what it built (read by cmake/notices.cmake, so that every program that links a
# library here carries its licence).
# Usage: tests/build-wasm-codecs.sh [PREFIX]
#
# The libraries are compiled without -pthread (the reader decompresses in the thread that reads),
# so that one prefix serves the build with threads and the one without. The prefix is rebuilt only
# when it is missing or was built from other versions, by another emcc or by another version of
# this script. Needs no root: apt reads the source index into a folder of its own, from deb-src
# entries copied from the configured debian.sources or, where there is none, sources.list, so
# the system's apt state is never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "${1:-build/wasm-codecs}")
jobs=${TARNQUILL_JOBS:-4}
# Debian's emcc finds its acorn module only here.
export NODE_PATH=/usr/share/nodejs

if ! command -v emcc >/dev/null; then
  echo "emcc is not installed: run tests/install-deps.sh" >&2
  exit 1
fi
emcc_version=$(emcc --version 2>/dev/null | sed -n 1p)

# Versions the archive serves (the security suite does not keep every source it lists).
sources=("zlib=1:1.2.13.dfsg-1" "libzstd=1.5.4+dfsg2-5" "xz-utils=5.4.1-1+deb12u2" "bzip2=1.0.8-5"
         "openssl=3.0.20-1~deb12u2")
stamp_file=$prefix/BUILT-FROM
stamp="$(printf '%s\n' "${sources[@]}")
$emcc_version
script $(sha256sum <"$0" | cut -d' ' -f1)"
if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "building the WebAssembly codecs (${sources[*]}) into $prefix"

# apt's state for the source index only: a deb-src twin of each configured entry, from the
# deb822 debian.sources of Debian 12's own installs or the one-line sources.list of others.
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
: >"$work/apt/sources.list"
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    >"$work/apt/sources.list.d/debian-src.sources"
elif [ -f /etc/apt/sources.list ] && grep -Eq '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list; then
  sed -En 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' /etc/apt/sources.list >"$work/apt/sources.list"
else
  echo "no /etc/apt/sources.list.d/debian.sources, nor deb lines in /etc/apt/sources.list," \
       "to take the source entries from" >&2
  exit 1
fi
apt_options=(-q -o "Dir::Etc::SourceList=$work/apt/sources.list"
             -o "Dir::Etc::SourceParts=$work/apt/sources.list.d"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
if [ "$(id -u)" -eq 0 ]; then
  # apt drops to _apt for downloads; the folders are ours, not its.
  apt_options+=(-o APT::Sandbox::User=root)
fi
if ! apt-get "${apt_options[@]}" update >"$work/apt-update.log" 2>&1; then
  cat "$work/apt-update.log" >&2
  echo "cannot read the source index of the configured archive" >&2
  exit 1
fi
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

# compile_archive <archive> <source folder> <unit>...: the units (C files without .c), compiled
# with emcc as the library's own Makefile compiles them, into one archive of the stage.
compile_archive() {
  local archive=$stage/$1 folder=$2 unit objects=()
  mkdir -p "$work/build/$(basename "$1" .a)" "$(dirname "$archive")"
  for unit in "${@:3}"; do
    emcc -O2 -D_FILE_OFFSET_BITS=64 $cflags -c "$folder/$unit.c" \
      -o "$work/build/$(basename "$1" .a)/$unit.o"
    objects+=("$work/build/$(basename "$1" .a)/$unit.o")
  done
  rm -f "$archive"
  emar rcD "$archive" "${objects[@]}"
  emranlib -D "$archive"
}

# Installed as if into the prefix (the packages' files name it), staged until all five are built.
stage=$work/destdir$prefix
toolchain=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
# No folder of this build reaches the libraries, so they are the same wherever they are built.
cflags="-ffile-prefix-map=$work=."
cmake_options=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
               -DCMAKE_C_FLAGS="$cflags" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF)

# zlib: the units of its library that work in memory, with its two headers (its gz* file
# functions need the configure step's view of the system, and nothing here calls them).
zlib=$(src_dir zlib)
compile_archive lib/libz.a "$zlib" adler32 compress crc32 deflate infback inffast inflate inftrees \
  trees uncompr zutil
mkdir -p "$stage/include"
install -m 644 "$zlib/zlib.h" "$zlib/zconf.h" "$stage/include/"
record_licence zlib "$zlib" lib/libz.a

# zstd: the library alone, static, single-threaded.
zstd=$(src_dir libzstd)
cmake -S "$zstd/build/cmake" -B "$work/build/zstd" "${cmake_options[@]}" -DZSTD_BUILD_PROGRAMS=OFF \
  -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF \
  -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF >"$work/zstd.log" 2>&1 ||
  { cat "$work/zstd.log" >&2; exit 1; }
cmake --build "$work/build/zstd" -j "$jobs" >>"$work/zstd.log" 2>&1 || { cat "$work/zstd.log" >&2; exit 1; }
DESTDIR=$work/destdir cmake --install "$work/build/zstd" >>"$work/zstd.log" 2>&1 || { cat "$work/zstd.log" >&2; exit 1; }
record_licence libzstd "$zstd" lib/libzstd.a

# liblzma: only the library is built and installed (xz 5.4.1 cannot leave out the xz program).
# Its CMake build always has threads: their calls, which the raw LZMA decoders the reader uses
# never make, link to emscripten's threads, or to its stubs in a build without threads. CMake
# 3.25 cannot tell a WebAssembly compiler's byte order, so wasm32's (little-endian) is given as
# the answer of its older test, which liblzma's build asks.
xz=$(src_dir xz-utils)
cmake -S "$xz" -B "$work/build/xz" "${cmake_options[@]}" -DHAVE_is_big=TRUE -Dis_big=0 >"$work/xz.log" 2>&1 ||
  { cat "$work/xz.log" >&2; exit 1; }
cmake --build "$work/build/xz" --target liblzma -j "$jobs" >>"$work/xz.log" 2>&1 ||
  { cat "$work/xz.log" >&2; exit 1; }
DESTDIR=$work/destdir cmake --install "$work/build/xz" --component liblzma_Development >>"$work/xz.log" 2>&1 ||
  { cat "$work/xz.log" >&2; exit 1; }
record_licence xz-utils "$xz" lib/liblzma.a

# bzip2 has only a Makefile for Unix: the library's sources, compiled as it compiles them.
bzip2=$(src_dir bzip2)
compile_archive lib/libbz2.a "$bzip2" blocksort huffman crctable randtable compress decompress bzlib
install -m 644 "$bzip2/bzlib.h" "$stage/include/bzlib.h"
record_licence bzip2 "$bzip2" lib/libbz2.a

# libcrypto: SHA-1 and MD5 in C (WebAssembly has no assembly of OpenSSL's), and as little else as
# OpenSSL lets go (but not its deprecated API: the library calls SHA1_Update and MD5_Update). The
# tree is configured in place, so that no folder of this build reaches the objects, for OpenSSL's
# generic 32-bit target, the shape of wasm32. Its build information takes the date of Debian's
# changelog entry instead of the time of the build. Only libcrypto.a is made.
openssl=$(src_dir openssl)
openssl_options=(no-shared no-module no-dso no-engine no-bulk no-ssl no-tls no-dtls no-tests no-legacy
                 no-sock no-autoload-config no-async no-ui-console no-ec no-dh no-dsa no-threads
                 no-err no-stdio no-posix-io no-secure-memory no-cached-fetch no-rdrand no-srtp
                 no-asm no-afalgeng)
(cd "$openssl" &&
  export SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -STimestamp)" &&
  ./Configure linux-generic32 "${openssl_options[@]}" CC=emcc AR=emar RANLIB=emranlib \
    >"$work/openssl.log" 2>&1 &&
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
echo "built the WebAssembly codecs into $prefix"
