#!/bin/sh
# Runs a command in the Debian 11 root that tests/build-wheel-root.sh made, with the source folder
# (read-only) at /tarnquill/source and a build folder at /tarnquill/build inside it: those fixed
# paths are all that the root's compiler sees, so that its output is the same wherever the two
# folders are. With --host, runs the command on this system instead, seeing the root's package
# database and documentation in place of its own, so that dpkg-query and the copyright files
# describe what the root's linker took.
# Every mount is made in a mount namespace of the command's own (as another user than root, in a
# user namespace too), and goes away with it.
# Usage: in_wheel_root.sh [--host] ROOT SOURCE_DIR BUILD_DIR COMMAND [ARGUMENT]...
set -eu

host=false
case $1 in
  --host) host=true; shift ;;
  --root) shift ;;
esac
root=$1 source_dir=$2 build_dir=$3
shift 3
if [ ! -f "$root/etc/tarnquill-wheel-root" ]; then
  echo "no Debian 11 root in $root: run tests/build-wheel-root.sh (as root)" >&2
  exit 1
fi

if [ -z "${TARNQUILL_IN_NAMESPACE:-}" ]; then
  # A pid namespace of its own too, in which the root's /proc may be mounted by any user.
  namespace="--mount --pid --fork"
  [ "$(id -u)" -eq 0 ] || namespace="$namespace --map-root-user"
  # shellcheck disable=SC2086
  TARNQUILL_IN_NAMESPACE=1 exec unshare $namespace sh "$0" "$($host && echo --host || echo --root)" \
    "$root" "$source_dir" "$build_dir" "$@"
fi

if $host; then
  mount --bind "$root/var/lib/dpkg" /var/lib/dpkg
  mount --bind "$root/usr/share/doc" /usr/share/doc
  mount --bind "$root/usr/share/common-licenses" /usr/share/common-licenses
  exec "$@"
fi
mount --bind "$source_dir" "$root/tarnquill/source"
mount -o remount,bind,ro "$root/tarnquill/source"
mount --bind "$build_dir" "$root/tarnquill/build"
mount -t proc proc "$root/proc"
exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/tmp LANG=C.UTF-8 "$@"
