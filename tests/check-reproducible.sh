#!/usr/bin/env bash
# Builds the release files twice and fails unless both builds give the same bytes: each build
# from its own copy of this source tree (without build/ and .git), in folders of different path
# lengths, one after the other, under a different umask, locale and time zone. Where files
# differ, diffoscope shows how. Also fails when a release file, or a file inside one, names the
# folder it was built in, and when a file that two presets both make differs between them. Works
# in a git clone and in an unpacked source archive.
# Usage: bash tests/check-reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
presets=(release windows linux-arm64)

# Both builds take the commit's time. A copy has no repository, so in a git clone the time is
# taken here; an unpacked source archive carries it in the file SOURCE_DATE_EPOCH, and copies too.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && [ ! -f SOURCE_DATE_EPOCH ] &&
  [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$source_dir" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnquill-reproducible.XXXXXX")
keep_work=0
trap '[ "$keep_work" = 1 ] || rm -rf "$work"' EXIT
first=$work/a
second=$work/a-folder-with-a-longer-name/b

# build <copy> <umask> <locale> <time zone>
build() {
  local copy=$1
  mkdir -p "$copy"
  (
    umask "$2"
    export LC_ALL=$3 LANG=$3 TZ=$4
    tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude=./tests/peer-tools/node_modules \
      -cf - . | tar -C "$copy" --no-same-permissions -xf -
    cd "$copy"
    # The Windows program links these: built again in each copy, they must come out the same too.
    # (The Linux wheel's library is built in the Debian 11 root that both copies share.)
    bash tests/build-windows-codecs.sh
    for preset in "${presets[@]}"; do
      # The ARM build lists no wheel; the others must make theirs.
      wheel=ON
      [ "$preset" != linux-arm64 ] || wheel=OFF
      cmake --preset "$preset" -DBUILD_TESTING=OFF -DTARNQUILL_PYTHON_WHEEL=$wheel
      cmake --build --preset "$preset" --target package
    done
  ) >"$copy.log" 2>&1 || {
    tail -n 40 "$copy.log"
    echo "FAILED: the build in $copy (log: $copy.log)"
    keep_work=1
    exit 1
  }
}

echo "building in $first (umask 022, C.UTF-8, UTC)"
build "$first" 022 C.UTF-8 UTC
echo "building in $second (umask 002, POSIX, Pacific/Chatham)"
build "$second" 002 POSIX Pacific/Chatham

status=0
for preset in "${presets[@]}"; do
  a=$first/build/$preset
  b=$second/build/$preset
  echo "== $preset"
  cat "$a/SHA256SUMS"
  if ! cmp -s "$a/SHA256SUMS" "$b/SHA256SUMS"; then
    echo "FAILED: the two builds' SHA256SUMS differ:"
    diff "$a/SHA256SUMS" "$b/SHA256SUMS" || true
    status=1
  fi
  (cd "$b" && sha256sum --quiet -c SHA256SUMS) || {
    echo "FAILED: $b/SHA256SUMS does not match the files beside it"
    status=1
  }
  while read -r _ name; do
    if ! cmp -s "$a/$name" "$b/$name"; then
      echo "FAILED: $name differs between the two builds"
      if command -v diffoscope >/dev/null; then
        diffoscope "$a/$name" "$b/$name" || true
      else
        echo "(diffoscope, which shows how, is not installed: run tests/install-deps.sh)"
      fi
      status=1
    fi
  done <"$a/SHA256SUMS"

  # Neither a release file nor anything packed in one may name the build's folder.
  for copy in "$first" "$second"; do
    dir=$copy/build/$preset
    unpacked=$work/unpacked-$preset-$(basename "$copy")
    mkdir -p "$unpacked"
    while read -r _ name; do
      case $name in
        *.tar.gz | *.tgz | *.zip) cmake -E chdir "$unpacked" cmake -E tar xf "$dir/$name" ;;
        *.whl) mkdir -p "$unpacked/$name" && cmake -E chdir "$unpacked/$name" cmake -E tar xf "$dir/$name" ;;
        *.deb) dpkg-deb -x "$dir/$name" "$unpacked/$name" ;;
      esac
    done <"$dir/SHA256SUMS"
    while read -r _ name; do echo "$dir/$name"; done <"$dir/SHA256SUMS" >"$unpacked.files"
    find "$unpacked" -type f >>"$unpacked.files"
    while read -r file; do
      if strings -a "$file" | grep -qF "$copy"; then
        echo "FAILED: $file names the folder it was built in, $copy:"
        strings -a "$file" | grep -F "$copy" | head -n 5
        status=1
      fi
    done <"$unpacked.files"
  done
done

# A file that both builds make (the npm package tarnquill) is one release file: the same bytes in
# both folders, so that one SHA256SUMS of every release file in one folder holds.
shared=$(join <(awk '{print $2, $1}' "$first/build/release/SHA256SUMS" | sort) \
              <(awk '{print $2, $1}' "$first/build/windows/SHA256SUMS" | sort))
while read -r name linux_sum windows_sum; do
  if [ -n "$name" ] && [ "$linux_sum" != "$windows_sum" ]; then
    echo "FAILED: $name differs between build/release and build/windows"
    status=1
  fi
done <<<"$shared"

if [ "$status" != 0 ]; then
  keep_work=1
  echo "FAILED: the release files are not reproducible (both builds are in $work)"
  exit 1
fi
echo "the release files of both builds are the same, and none names its build folder"
