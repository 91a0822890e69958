# Sourced by tests/build-windows-codecs.sh (and any script like it), which fetches Debian's
# source packages without changing the system's apt state: apt reads the source index into a
# folder of its own, from a deb-src twin of every archive the system's apt is configured with.

# deb_src_entries <folder>: writes into <folder> a sources.list and a sources.list.d with the
# deb-src twin of each deb entry of the system's apt, in whichever form the system keeps them:
# one-line entries (sources.list and sources.list.d/*.list, as debootstrap and the installer
# write them) and deb822 stanzas (sources.list.d/*.sources, as Debian's cloud images do). Fails,
# saying what to do, when there is none. apt's own configuration names the files (APT_CONFIG
# may point it elsewhere).
deb_src_entries() {
  local out=$1 list parts file entries=0
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d 2>/dev/null)"
  mkdir -p "$out/sources.list.d"
  : >"$out/sources.list"
  for file in "$list" "$parts"*.list; do
    if [ -f "$file" ]; then
      sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' "$file" >>"$out/sources.list"
    fi
  done
  entries=$(grep -c '^deb-src' "$out/sources.list" || true)
  for file in "$parts"*.sources; do
    if [ -f "$file" ] && grep -Eq '^Types:(.*[[:space:]])?deb([[:space:]]|$)' "$file"; then
      sed 's/^Types:.*/Types: deb-src/' "$file" >"$out/sources.list.d/$(basename "$file")"
      entries=$((entries + 1))
    fi
  done
  if [ "$entries" -eq 0 ]; then
    echo "apt names no Debian archive to take the source entries from (no deb entry in $list," \
         "${parts}*.list or ${parts}*.sources): add the Debian 12 archive, such as the line" \
         "'deb http://deb.debian.org/debian bookworm main' in $list, then run this again" >&2
    return 1
  fi
}

# source_index <folder>: sets apt_options to apt's options for a source index of its own in
# <folder>, made from deb_src_entries, and reads that index (apt-get update).
source_index() {
  local apt=$1/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  deb_src_entries "$apt" || return 1
  apt_options=(-q -o "Dir::Etc::SourceList=$apt/sources.list"
               -o "Dir::Etc::SourceParts=$apt/sources.list.d"
               -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  if [ "$(id -u)" -eq 0 ]; then
    # apt drops to _apt for downloads; the folders are ours, not its.
    apt_options+=(-o APT::Sandbox::User=root)
  fi
  if ! apt-get "${apt_options[@]}" update >"$1/apt-update.log" 2>&1; then
    cat "$1/apt-update.log" >&2
    echo "cannot read the source index of the configured archive" >&2
    return 1
  fi
}
