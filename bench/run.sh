#!/usr/bin/env bash
# The benchmark: the Linux release tarnquill against the floor (bench/floor.c), side by side on
# the same files. Builds what it needs, prints markdown tables and says where each figure stands
# against its target; exits 1 when a target is missed. Usage: bash bench/run.sh
# ROUNDS and RUNS (hyperfine runs per program per round) may be set in the environment.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tests/install-deps.sh

rounds=${ROUNDS:-6}
runs=${RUNS:-300}
build=build/release
images=$build/bench/images

cmake --preset release -DTARNQUILL_BENCH=ON >/dev/null
cmake --build --preset release -j 8 --target tarnquill bench_floor make_bench_images >/dev/null
tool=$build/tarnquill
floor=$build/bench/bench_floor

rm -rf "$images"
"$build/bench/make_bench_images" "$images"
wit copy "$images/disc.iso" "$images/disc.ciso" --ciso --quiet --overwrite
rm "$images/disc.iso"

files=(small.iso medium.iso large.iso disc.ciso)
declare -A label=([small.iso]="plain, 1088 B" [medium.iso]="plain, 4 MiB"
                  [large.iso]="plain, 8 GiB sparse" [disc.ciso]="CISO by wit")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
judge() { # judge <condition as 0/1>: sets $verdict, and marks a miss
    if [ "$1" -eq 1 ]; then verdict=met; else verdict=MISSED; failed=1; fi
}
check() { awk -v x="$1" -v y="$2" "BEGIN { exit !(x $3 y) }" && echo 1 || echo 0; }

# Both programs must print the same report, or the comparison means nothing.
for f in "${files[@]}"; do
    arg="--inspect-image=$images/$f"
    if ! cmp -s <("$tool" "$arg") <("$floor" "$arg"); then
        echo "the floor and tarnquill disagree on $f" >&2
        exit 1
    fi
done

# Instructions: callgrind in an empty environment, so the count repeats from run to run.
instructions() {
    env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/Collected :/ { print $NF }'
}

# Peak memory: the median of GNU time's maximum resident set size (KiB) over 21 runs.
peak_rss() {
    for _ in $(seq 21); do /usr/bin/time -f %M "$@" 2>&1 >/dev/null; done |
        sort -n | awk '{ v[NR] = $1 } END { print v[11] }'
}

# The read calls on the image's descriptor, as the byte counts asked for.
reads() {
    local name=$1
    shift
    strace -y -s0 -e trace=read,pread64,readv,preadv,preadv2 "$@" 2>&1 >/dev/null |
        awk -v name="$name>" 'index($0, name) { split($0, a, ", "); sub(/[,)].*/, "", a[3]);
                                                 s = s (s ? "," : "") a[3] } END { print s }'
}

# Wall time: hyperfine rounds that alternate which program goes first; per round the medians and
# their ratio, then the median over rounds of each.
wall() {
    local arg=$1 csv=$work/wall.csv
    : >"$work/rounds"
    for r in $(seq "$rounds"); do
        if [ $((r % 2)) -eq 1 ]; then
            order=("$floor $arg" "$tool $arg")
        else
            order=("$tool $arg" "$floor $arg")
        fi
        hyperfine -N --style none --warmup 20 --runs "$runs" --export-csv "$csv" "${order[@]}" \
            >/dev/null 2>&1
        awk -F, -v floor="$floor" 'NR > 1 { if (index($1, floor) == 1) f = $5; else t = $5 }
                                   END { printf "%.9f %.9f %.6f\n", f, t, t / f }' "$csv" \
            >>"$work/rounds"
    done
    for column in 1 2 3; do
        cut -d' ' -f$column "$work/rounds" | sort -g |
            awk '{ v[NR] = $1 } END { n = NR; m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2;
                                      print m }'
    done | paste -sd' '
}

declare -A ir_floor ir_tool rss_floor rss_tool reads_floor reads_tool wall_floor wall_tool wall_ratio
for f in "${files[@]}"; do
    arg="--inspect-image=$images/$f"
    ir_floor[$f]=$(instructions "$floor" "$arg")
    ir_tool[$f]=$(instructions "$tool" "$arg")
    rss_floor[$f]=$(peak_rss "$floor" "$arg")
    rss_tool[$f]=$(peak_rss "$tool" "$arg")
    reads_floor[$f]=$(reads "$f" "$floor" "$arg")
    reads_tool[$f]=$(reads "$f" "$tool" "$arg")
    read -r wall_floor[$f] wall_tool[$f] wall_ratio[$f] <<<"$(wall "$arg")"
done

echo
echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
    "Linux $(uname -r); $rounds hyperfine rounds of $runs runs per program, alternating order."
echo
echo "| file | instructions, floor | tarnquill | ratio | target | verdict |"
echo "|---|---:|---:|---:|---:|---|"
for f in "${files[@]}"; do
    ratio=$(awk -v t="${ir_tool[$f]}" -v b="${ir_floor[$f]}" 'BEGIN { printf "%.2f", t / b }')
    limit=2.5
    [[ $f == *.ciso ]] && limit=2.0
    judge "$(check "$ratio" "$limit" "<=")"
    echo "| ${label[$f]} | ${ir_floor[$f]} | ${ir_tool[$f]} | ${ratio}× | ≤ ${limit}× | $verdict |"
done
growth=$(awk -v l="${ir_tool[large.iso]}" -v s="${ir_tool[small.iso]}" \
    'BEGIN { d = (l - s) / s * 100; printf "%.2f", d < 0 ? -d : d }')
judge "$(check "$growth" 1 "<=")"
echo "| 8 GiB against 1088 B, tarnquill | | | ${growth} % | ≤ 1 % | $verdict |"
echo
echo "| file | median wall time, floor | tarnquill | ratio (median of rounds) | target | verdict |"
echo "|---|---:|---:|---:|---:|---|"
for f in "${files[@]}"; do
    read -r fl tl ratio < <(awk -v f="${wall_floor[$f]}" -v t="${wall_tool[$f]}" \
        -v r="${wall_ratio[$f]}" 'BEGIN { printf "%.0f %.0f %.2f\n", f * 1e6, t * 1e6, r }')
    judge "$(check "$ratio" 1.3 "<=")"
    echo "| ${label[$f]} | ${fl} µs | ${tl} µs | ${ratio}× | ≤ 1.3× | $verdict |"
done
echo
echo "| file | peak RSS, floor | tarnquill | difference | target | verdict |"
echo "|---|---:|---:|---:|---:|---|"
for f in "${files[@]}"; do
    diff=$((rss_tool[$f] - rss_floor[$f]))
    judge "$(check "$diff" 1024 "<=")"
    echo "| ${label[$f]} | ${rss_floor[$f]} KiB | ${rss_tool[$f]} KiB | ${diff} KiB | ≤ 1024 KiB | $verdict |"
done
echo
echo "| file | reads on the image, floor | tarnquill | target | verdict |"
echo "|---|---|---|---|---|"
for f in "${files[@]}"; do
    want=4,1088
    [[ $f == *.ciso ]] && want=4,32768,1088
    judge "$([ "${reads_tool[$f]}" = "$want" ] && echo 1 || echo 0)"
    echo "| ${label[$f]} | ${reads_floor[$f]} | ${reads_tool[$f]} | ${want} | $verdict |"
done
echo
if [ "$failed" -eq 0 ]; then echo "every target met"; else echo "a target was missed"; fi
exit "$failed"
