#!/usr/bin/env bash
# The deb-src twins that tests/build-windows-codecs.sh reads the
# source index from, for each form a Debian 12 keeps its archive in: one-line entries (as
# debootstrap and the installer write /etc/apt/sources.list), deb822 stanzas (as Debian's cloud
# images write sources.list.d/debian.sources), both, and neither. Each case is an apt
# configuration of its own (APT_CONFIG), so the system's is never read.
set -euo pipefail
source "$(dirname "$0")/apt-source-index.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

one_line='# deb http://deb.debian.org/debian bookworm contrib
deb http://deb.debian.org/debian bookworm main
deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
deb-src http://deb.debian.org/debian bookworm main'
one_line_twins='deb-src http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main'
stanzas='Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main

Types: deb deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main'
stanza_twins='Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main'

# check <case> <sources.list> <sources.list.d/extra.list> <sources.list.d/debian.sources>
#       <expected sources.list> <expected debian.sources> <expected message>: an empty file
#       argument writes no such file.
check() {
  local name=$1 etc=$work/$1/etc out=$work/$1/out status=0
  mkdir -p "$etc/apt.conf.d" "$etc/sources.list.d" "$out"
  printf 'Dir::Etc "%s";\n' "$etc" >"$work/$name/apt.conf"
  [ -z "$2" ] || printf '%s\n' "$2" >"$etc/sources.list"
  [ -z "$3" ] || printf '%s\n' "$3" >"$etc/sources.list.d/extra.list"
  [ -z "$4" ] || printf '%s\n' "$4" >"$etc/sources.list.d/debian.sources"
  # A file apt does not read is not read here either.
  printf '%s\n' "deb http://example.invalid/disabled bookworm main" \
    >"$etc/sources.list.d/other.list.disabled"
  APT_CONFIG=$work/$name/apt.conf deb_src_entries "$out" 2>"$work/$name/stderr" || status=$?
  local message
  message=$(cat "$work/$name/stderr")
  message=${message//$etc/<etc>}
  if [ -n "$7" ]; then
    if [ "$status" -eq 0 ] || [ "$message" != "$7" ]; then
      printf 'FAILED %s: status %s, message [%s], expected a failure with [%s]\n' \
        "$name" "$status" "$message" "$7"
      failures=$((failures + 1))
    fi
    return
  fi
  local list stanza=""
  list=$(cat "$out/sources.list")
  [ ! -f "$out/sources.list.d/debian.sources" ] || stanza=$(cat "$out/sources.list.d/debian.sources")
  if [ "$status" -ne 0 ] || [ "$list" != "$5" ] || [ "$stanza" != "$6" ] ||
     [ "$(ls "$out/sources.list.d" | grep -vx debian.sources || true)" != "" ]; then
    printf 'FAILED %s: status %s, message [%s]\nsources.list [%s]\nexpected [%s]\n' \
      "$name" "$status" "$message" "$list" "$5"
    printf 'debian.sources [%s]\nexpected [%s]\n' "$stanza" "$6"
    failures=$((failures + 1))
  fi
}

check one_line_sources_list "$one_line" "" "" "$one_line_twins" "" ""
check one_line_in_sources_list_d "" "$one_line" "" "$one_line_twins" "" ""
check deb822_stanzas "" "" "$stanzas" "" "$stanza_twins" ""
check both_forms "$one_line" "" "$stanzas" "$one_line_twins" "$stanza_twins" ""
check neither "# deb http://deb.debian.org/debian bookworm main" "" "" "" "" \
  "apt names no Debian archive to take the source entries from (no deb entry in <etc>/sources.list, <etc>/sources.list.d/*.list or <etc>/sources.list.d/*.sources): add the Debian 12 archive, such as the line 'deb http://deb.debian.org/debian bookworm main' in <etc>/sources.list, then run this again"
check only_deb_src "" "" "Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main" "" "" \
  "apt names no Debian archive to take the source entries from (no deb entry in <etc>/sources.list, <etc>/sources.list.d/*.list or <etc>/sources.list.d/*.sources): add the Debian 12 archive, such as the line 'deb http://deb.debian.org/debian bookworm main' in <etc>/sources.list, then run this again"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "every form of apt's sources gives its deb-src twins"
