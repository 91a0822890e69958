#!/usr/bin/env bash
# Builds the fuzz target and runs it for the given number of seconds (default 60); any finding
# fails the run and is kept in build/fuzz/findings/. Extra arguments go to libFuzzer.
# The corpus grows in build/fuzz/corpus/ and is reused by the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

cmake --preset fuzz
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-8}"

out=build/fuzz
mkdir -p "$out/corpus" "$out/findings"
# The largest seed is a 64 KiB container behind its plan; room to grow past it. A reader that
# sizes an allocation or its memory by a field of the file, not by what the file holds, is a
# finding: no input of this length needs more than a few MiB.
log=$out/fuzz.log
# AddressSanitizer keeps freed memory for 256 MiB by default, which alone would reach the limit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
# The rate, in inputs a second: from the statistics, or else (-fork=N) from the last line that
# states one.
print_rate() {
  local rate
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if [ -z "$rate" ]; then
    rate=$(grep -oE 'exec/s:? [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+' || true)
  fi
  echo "fuzz rate: ${rate:-unknown} exec/s"
}
if ! "$out/fuzz/reader_fuzz" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
  -rss_limit_mb="${FUZZ_RSS_LIMIT_MB:-256}" -malloc_limit_mb="${FUZZ_MALLOC_LIMIT_MB:-128}" \
  -artifact_prefix="$out/findings/" -print_final_stats=1 "$@" \
  "$out/corpus" "$out/fuzz/seeds" >"$log" 2>&1; then
  tail -n 80 "$log"
  print_rate
  echo "fuzzing found a fault; the input is in $out/findings/ (full log: $log)" >&2
  exit 1
fi
# A single process ends with its statistics; -fork=N ends with the last of its progress lines.
grep -E '^(INFO: Seed|Done|stat::)' "$log"
grep -E '^#[0-9]+: cov' "$log" | tail -n 1 || true
print_rate
