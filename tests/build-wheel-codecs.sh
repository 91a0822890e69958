#!/usr/bin/env bash
# Builds a position-independent static bzip2 from Debian's own source package into PREFIX
# (default build/wheel-codecs, where the Python wheel's build looks): the wheel's shared library
# links its codecs' archives, and Debian's libbz2.a alone is compiled for programs only. The
# other codecs' archives from Debian's -dev packages serve as they are.
# Usage: tests/build-wheel-codecs.sh [PREFIX]
#
# The prefix is rebuilt only when it is missing or was built from another version or by another
# version of this script. Needs no root: apt reads the source index into a folder of its own,
# from deb-src twins of the archives the system's apt names, in either form
# (tests/apt-source-index.sh), so the system's apt state is never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "${1:-build/wheel-codecs}")

# The version of Debian 12's libbz2-dev, whose header the library compiles against.
source="bzip2=1.0.8-5"
stamp_file=$prefix/BUILT-FROM
stamp="$source
script $(cat "$0" tests/apt-source-index.sh | sha256sum | cut -d' ' -f1)"
if [ -f "$stamp_file" ] && [ "$(cat "$stamp_file")" = "$stamp" ]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "building a position-independent ${source/=/ } into $prefix"

# apt's state for the source index only.
source tests/apt-source-index.sh
source_index "$work" || exit 1
mkdir "$work/download" "$work/src"
if ! (cd "$work/download" && apt-get "${apt_options[@]}" source --download-only "$source") \
     >"$work/apt.log" 2>&1; then
  cat "$work/apt.log" >&2
  echo "cannot fetch the source package ${source/=/ } from the configured archive; pin one it" \
       "serves in $0" >&2
  exit 1
fi
# Debian's patches applied, as in Debian's own builds.
(cd "$work/src" && dpkg-source -q -x --no-check "$work"/download/*.dsc bzip2 >/dev/null)

# bzip2 has only a Makefile: the library's sources, compiled as it compiles them, with -fPIC.
# No folder of this build reaches the archive, so it is the same wherever it is built.
stage=$work/destdir$prefix
mkdir -p "$work/build" "$stage/lib"
objects=()
for unit in blocksort huffman crctable randtable compress decompress bzlib; do
  gcc -O2 -fPIC -D_FILE_OFFSET_BITS=64 "-ffile-prefix-map=$work=." -c "$work/src/bzip2/$unit.c" \
    -o "$work/build/$unit.o"
  objects+=("$work/build/$unit.o")
done
ar rcD "$stage/lib/libbz2.a" "${objects[@]}"
ranlib -D "$stage/lib/libbz2.a"

# Its licence, as the Debian package of the same source states it, for the wheel's notices.
mkdir -p "$stage/share/doc/bzip2"
install -m 644 "$work/src/bzip2/debian/copyright" "$stage/share/doc/bzip2/copyright"
printf 'Source: %s\nVersion: %s\nFiles: %s\n' bzip2 "${source#*=}" lib/libbz2.a \
  >"$stage/share/doc/bzip2/built-from"

printf '%s\n' "$stamp" >"$stage/BUILT-FROM"
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
mv "$stage" "$prefix"
echo "built the position-independent bzip2 into $prefix"
