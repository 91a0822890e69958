#!/usr/bin/env bash
# Usage: packaging/installed_build_packages.sh <package>...
# Prints the installed Debian packages that the given ones are and need, as Debian's .buildinfo
# lists them ("name (= version)", one a line, sorted): each given package that is installed, and
# every package its Depends and Pre-Depends reach, of this machine's architecture or of none.
# Of alternatives the first installed one is taken, a virtual package is the first installed
# package that provides it, and what is not installed is left out, so that two machines with the
# same packages print the same list whatever else they have.
set -euo pipefail
native=$(dpkg --print-architecture)
dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
  LC_ALL=C awk -F '\t' -v native="$native" -v roots="$*" '
    function resolve(name) {
      sub(/:.*/, "", name)
      if (name in version) return name
      if (name in provider) return provider[name]
      return ""
    }
    $1 ~ /^ii/ && ($3 == native || $3 == "all") {
      version[$2] = $4
      needs[$2] = $6
      count = split($5, provided, /, */)
      for (i = 1; i <= count; i++) {
        name = provided[i]
        sub(/ .*/, "", name)
        sub(/:.*/, "", name)
        if (name != "" && !(name in provider)) provider[name] = $2
      }
    }
    END {
      tail = split(roots, queue, " ")
      for (head = 1; head <= tail; head++) {
        name = resolve(queue[head])
        if (name == "" || (name in taken)) continue
        taken[name] = 1
        clauses = split(needs[name], clause, /, */)
        for (c = 1; c <= clauses; c++) {
          choices = split(clause[c], choice, /\|/)
          for (a = 1; a <= choices; a++) {
            candidate = choice[a]
            gsub(/^ +/, "", candidate)
            sub(/[ (].*/, "", candidate)
            if (candidate != "" && resolve(candidate) != "") {
              queue[++tail] = candidate
              break
            }
          }
        }
      }
      for (name in taken) print name " (= " version[name] ")"
    }' | LC_ALL=C sort
