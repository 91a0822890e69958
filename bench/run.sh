#!/usr/bin/env bash
# The benchmark: the Linux release tarnquill against the floor (bench/floor.c), side by side on
# the same files. Builds what it needs, prints markdown tables and says where each figure stands
# against its target; exits 1 when a target is missed. Usage: bash bench/run.sh
# ROUNDS and RUNS (hyperfine runs per program per round) may be set in the environment.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tests/install-deps.sh

rounds=${ROUNDS:-20}
runs=${RUNS:-300}
build=build/release
images=$build/bench/images

cmake --preset release -DTARNQUILL_BENCH=ON >/dev/null
cmake --build --preset release --target tarnquill bench_floor make_bench_images >/dev/null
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
# Usage: instructions <callgrind output file> <command...>
instructions() {
    local out=$1
    shift
    env -i valgrind --tool=callgrind --callgrind-out-file="$out" "$@" 2>&1 >/dev/null |
        awk '/Collected :/ { print $NF }'
}

# Of a callgrind output, the instructions in memset called from open_ciso: the CISO reader's two
# fills, its zeroed header buffer and its index table set to -1. callgrind counts a `rep stosb`
# once per byte it stores, so these dominate the count far beyond their share of the time.
fills() {
    # A block of the caller tree: "N (P%)  < caller" lines, then "N (P%)  *  callee". The
    # percentage may hold a space, so the marks are matched, not counted as fields.
    callgrind_annotate --tree=caller --threshold=100 "$1" | awk '
        /^$/ { from = 0; next }
        /%\)  < / && /open_ciso\(/ { n = $1; gsub(",", "", n); from += n; next }
        /%\)  \*  / { if (/\*  [^ ]*memset/) sum += from; from = 0 }
        END { print sum + 0 }'
}

# Peak memory and minor page faults, from the same 21 runs: the median of each of GNU time's
# maximum resident set size (KiB) and count of minor faults, as "KiB faults".
memory() {
    for _ in $(seq 21); do /usr/bin/time -f '%M %R' "$@" 2>&1 >/dev/null; done >"$work/memory"
    for column in 1 2; do
        cut -d' ' -f$column "$work/memory" | sort -n | awk '{ v[NR] = $1 } END { print v[11] }'
    done | paste -sd' '
}

# The read calls on the image's descriptor, as the byte counts asked for.
reads() {
    local name=$1
    shift
    strace -y -s0 -e trace=read,pread64,readv,preadv,preadv2 "$@" 2>&1 >/dev/null |
        awk -v name="$name>" 'index($0, name) { split($0, a, ", "); sub(/[,)].*/, "", a[3]);
                                                 s = s (s ? "," : "") a[3] } END { print s }'
}

# One round's median wall times, floor then tarnquill, and their ratio, read from hyperfine's CSV
# by the header's column names: the columns' order is hyperfine's to change.
median_of_round() {
    awk -F, -v floor="$floor" '
        NR == 1 {
            for (i = 1; i <= NF; ++i) column[$i] = i
            if (!("command" in column) || !("median" in column)) { bad = 1; exit 1 }
            next
        }
        index($column["command"], floor) == 1 { f = $column["median"]; next }
        { t = $column["median"] }
        END {
            if (bad || f == "" || t == "") {
                print "hyperfine CSV without a command and a median column for both" > "/dev/stderr"
                exit 1
            }
            printf "%.9f %.9f %.6f\n", f, t, t / f
        }' "$1"
}

# Wall time: hyperfine rounds that alternate which program goes first; per round the medians and
# their ratio. Prints the median over rounds of each on one line, and on the next the lower and
# upper quartiles of the rounds' ratios, which show how far the machine's noise moves them.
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
        median_of_round "$csv" >>"$work/rounds"
    done
    for column in 1 2 3; do
        cut -d' ' -f$column "$work/rounds" | sort -g |
            awk '{ v[NR] = $1 } END { n = NR; m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2;
                                      print m }'
    done | paste -sd' '
    cut -d' ' -f3 "$work/rounds" | sort -g |
        awk '{ v[NR] = $1 } END { print v[int((NR + 3) / 4)], v[int((3 * NR + 3) / 4)] }'
}

declare -A ir_floor ir_tool rss_floor rss_tool faults_floor faults_tool reads_floor reads_tool \
    wall_floor wall_tool wall_ratio wall_quartile1 wall_quartile3
for f in "${files[@]}"; do
    arg="--inspect-image=$images/$f"
    ir_floor[$f]=$(instructions "$work/callgrind.floor.$f" "$floor" "$arg")
    ir_tool[$f]=$(instructions "$work/callgrind.tool.$f" "$tool" "$arg")
    memory "$floor" "$arg" >"$work/memory.floor"
    memory "$tool" "$arg" >"$work/memory.tool"
    read -r rss_floor[$f] faults_floor[$f] <"$work/memory.floor"
    read -r rss_tool[$f] faults_tool[$f] <"$work/memory.tool"
    reads_floor[$f]=$(reads "$f" "$floor" "$arg")
    reads_tool[$f]=$(reads "$f" "$tool" "$arg")
    # Not in a command substitution, whose failure would be lost: a bad round stops the benchmark.
    wall "$arg" >"$work/wall"
    {
        read -r wall_floor[$f] wall_tool[$f] wall_ratio[$f]
        read -r wall_quartile1[$f] wall_quartile3[$f]
    } <"$work/wall"
done

echo
echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
    "Linux $(uname -r); $rounds hyperfine rounds of $runs runs per program, alternating order."
echo
echo "| file | instructions, floor | tarnquill | ratio | target | verdict |"
echo "|---|---:|---:|---:|---:|---|"
for f in "${files[@]}"; do
    ratio=$(awk -v t="${ir_tool[$f]}" -v b="${ir_floor[$f]}" 'BEGIN { printf "%.2f", t / b }')
    if [[ $f == *.ciso ]]; then
        # Shown, not judged: the count is mostly the two fills (the table below), which callgrind
        # counts per byte; the CISO container's binding target is its wall time.
        echo "| ${label[$f]} | ${ir_floor[$f]} | ${ir_tool[$f]} | ${ratio}× | none, shown | — |"
        continue
    fi
    judge "$(check "$ratio" 2.5 "<=")"
    echo "| ${label[$f]} | ${ir_floor[$f]} | ${ir_tool[$f]} | ${ratio}× | ≤ 2.5× | $verdict |"
done
growth=$(awk -v l="${ir_tool[large.iso]}" -v s="${ir_tool[small.iso]}" \
    'BEGIN { d = (l - s) / s * 100; printf "%.2f", d < 0 ? -d : d }')
judge "$(check "$growth" 1 "<=")"
echo "| 8 GiB against 1088 B, tarnquill | | | ${growth} % | ≤ 1 % | $verdict |"
echo
echo "| CISO by wit, instructions | floor | tarnquill | ratio |"
echo "|---|---:|---:|---:|"
f=disc.ciso
fill_floor=$(fills "$work/callgrind.floor.$f")
fill_tool=$(fills "$work/callgrind.tool.$f")
rest_floor=$((ir_floor[$f] - fill_floor))
rest_tool=$((ir_tool[$f] - fill_tool))
echo "| all | ${ir_floor[$f]} | ${ir_tool[$f]} |" \
    "$(awk -v t="${ir_tool[$f]}" -v b="${ir_floor[$f]}" 'BEGIN { printf "%.2f", t / b }')× |"
echo "| the two fills: memset from open_ciso | ${fill_floor} | ${fill_tool} | |"
echo "| the rest | ${rest_floor} | ${rest_tool} |" \
    "$(awk -v t="$rest_tool" -v b="$rest_floor" 'BEGIN { printf "%.2f", t / b }')× |"
echo
echo "| file | median wall time, floor | tarnquill | ratio (median of rounds) | middle half of rounds | target | verdict |"
echo "|---|---:|---:|---:|---:|---:|---|"
for f in "${files[@]}"; do
    read -r fl tl ratio lowest highest < <(awk -v f="${wall_floor[$f]}" -v t="${wall_tool[$f]}" \
        -v r="${wall_ratio[$f]}" -v lo="${wall_quartile1[$f]}" -v hi="${wall_quartile3[$f]}" \
        'BEGIN { printf "%.0f %.0f %.2f %.2f %.2f\n", f * 1e6, t * 1e6, r, lo, hi }')
    # Judged on the ratio itself, not on its two shown decimals.
    judge "$(check "${wall_ratio[$f]}" 1.3 "<=")"
    echo "| ${label[$f]} | ${fl} µs | ${tl} µs | ${ratio}× | ${lowest}–${highest}× | ≤ 1.3× | $verdict |"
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
# Shown, not judged: each fault is a page first touched, much of what a run this short spends
# beyond its system calls.
echo "| file | minor page faults, floor | tarnquill | difference |"
echo "|---|---:|---:|---:|"
for f in "${files[@]}"; do
    echo "| ${label[$f]} | ${faults_floor[$f]} | ${faults_tool[$f]} | $((faults_tool[$f] - faults_floor[$f])) |"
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
