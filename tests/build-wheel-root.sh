#!/usr/bin/env bash
# Makes the Debian 11 (bullseye) root that the Linux wheel's library is built in, with Debian 11's
# own compiler and codec archives, so that it needs no glibc newer than 2.31 and loads on Debian 11,
# Ubuntu 20.04 and every later system; the wheel's test installs the wheel there too. The root
# holds g++ 10, the codecs' -dev packages with the security updates, Python 3.9 with venv and
# pytest, and in /opt/wheel-codecs a position-independent bzip2 built from Debian 11's source
# package (its libbz2.a is compiled for programs only).
# Usage: tests/build-wheel-root.sh [ROOT]
# (default $TARNQUILL_WHEEL_ROOT, else /var/cache/tarnquill/bullseye-root: outside the source
# tree, so that every build and CI run on one machine shares it; the mirror is
# $TARNQUILL_DEBIAN_MIRROR, else Debian's own).
#
# The root is made again only when it is missing or was made by another version of this script.
# Needs root (debootstrap) and Debian's archive.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(realpath -m "${1:-${TARNQUILL_WHEEL_ROOT:-/var/cache/tarnquill/bullseye-root}}")
mirror=${TARNQUILL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${TARNQUILL_DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}

packages=(
  g++ make dpkg-dev                                      # the library, and bzip2's source
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libssl-dev  # the codecs linked into it
  python3 python3-venv python3-pytest                    # the wheel installed and tested
)
stamp_file=$root/etc/tarnquill-wheel-root
stamp="bullseye ${packages[*]}
script $(sha256sum <"$0" | cut -d' ' -f1)"
if [ -f "$stamp_file" ] && [ "$(head -n 2 "$stamp_file")" = "$stamp" ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "making the Debian 11 root $root needs root: run sudo bash $0 $root" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  echo "no debootstrap to make the Debian 11 root with: run tests/install-deps.sh" >&2
  exit 1
fi

started=$(date +%s)
echo "making the Debian 11 root $root"
mkdir -p "$(dirname "$root")"
work=$(mktemp -d "$root.new.XXXXXX")
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
include=$(IFS=,; echo "${packages[*]}")
if ! debootstrap --variant=minbase --include="$include" bullseye "$work" "$mirror" \
     >"$work.log" 2>&1; then
  cat "$work.log" >&2
  rm -f "$work.log"
  echo "debootstrap cannot make a Debian 11 root from $mirror" >&2
  exit 1
fi
rm -f "$work.log"

# Inside the root: the point release's updates and the security updates, then bzip2's source.
cat >"$work/etc/apt/sources.list" <<EOF
deb $mirror bullseye main
deb $mirror bullseye-updates main
deb $security_mirror bullseye-security main
deb-src $mirror bullseye main
deb-src $mirror bullseye-updates main
deb-src $security_mirror bullseye-security main
EOF
cat >"$work/tmp/prepare.sh" <<'EOF'
set -eu
export DEBIAN_FRONTEND=noninteractive
apt-get -q update
apt-get -q -y -o APT::Sandbox::User=root dist-upgrade
# bzip2 has only a Makefile: the library's sources, compiled as Debian compiles them, with -fPIC,
# at the version of the libbz2-dev whose header the wheel's library compiles against.
version=$(dpkg-query -W -f='${source:Version}' libbz2-dev)
mkdir -p /tmp/bzip2 && cd /tmp/bzip2
apt-get -q -o APT::Sandbox::User=root source --download-only "bzip2=$version"
dpkg-source -q -x --no-check ./*.dsc source >/dev/null
prefix=/opt/wheel-codecs
mkdir -p objects "$prefix/lib" "$prefix/share/doc/bzip2"
for unit in blocksort huffman crctable randtable compress decompress bzlib; do
  gcc -O2 -fPIC -D_FILE_OFFSET_BITS=64 -ffile-prefix-map=/tmp/bzip2=. -c "source/$unit.c" \
    -o "objects/$unit.o"
done
ar rcD "$prefix/lib/libbz2.a" objects/*.o
ranlib -D "$prefix/lib/libbz2.a"
install -m 644 source/debian/copyright "$prefix/share/doc/bzip2/copyright"
printf 'Source: %s\nVersion: %s\nFiles: %s\n' bzip2 "$version" lib/libbz2.a \
  >"$prefix/share/doc/bzip2/built-from"
cd / && rm -rf /tmp/bzip2
apt-get clean
rm -rf /var/lib/apt/lists/*
EOF
if ! chroot "$work" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
     sh /tmp/prepare.sh >"$work/tmp/prepare.log" 2>&1; then
  cat "$work/tmp/prepare.log" >&2
  echo "cannot update the Debian 11 root or build its bzip2" >&2
  exit 1
fi
rm -f "$work/tmp/prepare.sh" "$work/tmp/prepare.log"
# The folders the build and the tests bind the source and build folders onto.
mkdir -p "$work/tarnquill/source" "$work/tarnquill/build"

# What the root holds, for whoever rebuilds the wheel: every package at its version.
{
  printf '%s\n' "$stamp"
  chroot "$work" dpkg-query -W -f='${Package}=${Version}\n'
} >"$work/etc/tarnquill-wheel-root"
rm -rf "$root"
mv "$work" "$root"
trap - EXIT
echo "made the Debian 11 root $root in $(($(date +%s) - started)) s"
