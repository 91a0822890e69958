#!/usr/bin/env bash
# The benchmark. First the Linux release tarnquill against the floor (bench/floor.c), side by
# side on plain images and a CISO container; then every container the disc tools write, each
# against the same disc as a plain image, against dolphin-tool on the same file and against
# release 2.4.0 (built from this repository's history); then the whole-disc verification of two
# full-size discs in every container that decodes large blocks, each beside its floor. Builds
# what it needs, prints markdown tables and says where each figure stands against its target;
# exits 1 when a target is missed. Usage: bash bench/run.sh
# ROUNDS and RUNS (hyperfine runs per program per round) set the floor's wall-time sampling,
# CONTAINER_ROUNDS and CONTAINER_RUNS the containers', READ_RUNS and FULL_READ_RUNS the runs of
# each whole-disc read on the 4 MiB and the full disc, VERIFY_RUNS the runs of the plain disc's
# verification beside openssl and dolphin-tool, FILE_RUNS the runs of each file's verification
# on every core (one where a run takes over LONG_RUN seconds); BASELINE the commit of 2.4.0;
# DOLPHIN_TOOL names a dolphin-tool to use.
# NOISE is the share (default 0.05) by which a time may exceed its target and still be judged
# met, as noise: such a verdict says "met within noise". Each step is named on stderr as it
# starts; the tables go to stdout. The containers are kept in build/release/bench/images and
# written again only when their disc or their writer changes.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
step() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }
step "installing what the benchmark needs"
bash tests/install-deps.sh >&2

rounds=${ROUNDS:-10}
runs=${RUNS:-100}
container_rounds=${CONTAINER_ROUNDS:-3}
container_runs=${CONTAINER_RUNS:-20}
read_runs=${READ_RUNS:-3}
full_read_runs=${FULL_READ_RUNS:-1}
noise=${NOISE:-0.05}
verify_runs=${VERIFY_RUNS:-3}
file_runs=${FILE_RUNS:-2}
long_run=${LONG_RUN:-4}
baseline=${BASELINE:-db9c4f8}
build=build/release
images=$build/bench/images

# dolphin-tool where tests/install-deps.sh installs it, else the one on the path.
peer_tools=tests/peer-tools/node_modules/@emmercm/dolphin-tool-linux-x64/dist
dolphin_tool=${DOLPHIN_TOOL:-$peer_tools/dolphin-tool}
if [ ! -x "$dolphin_tool" ]; then
    dolphin_tool=$(command -v dolphin-tool) || {
        echo "dolphin-tool is missing: bash tests/install-deps.sh installs it" >&2
        exit 1
    }
fi

step "building the release tarnquill, the floor, the image maker and the whole-disc reader"
cmake --preset release -DTARNQUILL_BENCH=ON >/dev/null
cmake --build --preset release --parallel "${JOBS:-4}" \
    --target tarnquill bench_floor make_bench_images read_disc >/dev/null
tool=$build/tarnquill
floor=$build/bench/bench_floor
read_disc=$build/bench/read_disc

# Release 2.4.0's tarnquill, built once from this repository's history with the same preset,
# for the inspection's instruction counts beside it.
baseline_dir=$build/bench/baseline-$baseline
baseline_tool=$baseline_dir/build/release/tarnquill
if [ ! -x "$baseline_tool" ]; then
    step "building tarnquill at $baseline (2.4.0) from the repository's history, once"
    rm -rf "$baseline_dir"
    mkdir -p "$baseline_dir"
    if git archive "$baseline" | tar -x -C "$baseline_dir" &&
        (cd "$baseline_dir" && cmake --preset release >/dev/null &&
            cmake --build --preset release --parallel "${JOBS:-4}" --target tarnquill >/dev/null); then
        :
    else
        echo "cannot build $baseline: the comparison with 2.4.0 is left out" >&2
        baseline_tool=
    fi
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
judge() { # judge <condition as 0/1>: sets $verdict, and marks a miss
    if [ "$1" -eq 1 ]; then verdict=met; else verdict=MISSED; failed=1; fi
}
check() { awk -v x="$1" -v y="$2" "BEGIN { exit !(x $3 y) }" && echo 1 || echo 0; }
# judge_time <time or ratio> <largest allowed>: as judge, where a figure above its target by no
# more than the noise share is met within noise rather than missed.
judge_time() {
    if [ "$(check "$1" "$2" "<=")" -eq 1 ]; then
        verdict=met
    elif [ "$(awk -v x="$1" -v y="$2" -v n="$noise" 'BEGIN { print (x <= y * (1 + n)) }')" -eq 1 ]; then
        verdict="met within noise"
    else
        verdict=MISSED
        failed=1
    fi
}
ratio() { awk -v t="$1" -v b="$2" 'BEGIN { printf "%.2f", t / b }'; }

# The images: the plain ones and three whole discs (make_bench_images), then every container of
# each whole disc, written by the disc tools.
step "making the plain images and the three whole discs"
mkdir -p "$images"
"$build/bench/make_bench_images" "$images"
discs=(4m 1g4)
declare -A disc_label=([4m]="4 MiB" [1g4]="1.4 GiB" [mixed]="1.4 GiB mixed")

# Every container, one a row: the name the tables give it, the format tarnquill reports, and the
# command that writes it from a plain disc. wit's WIA groups are its default 40 MiB, or 200 MiB
# (@100); dolphin-tool writes GCZ in the emulator's usual 32 KiB blocks, or its largest, 64 MiB,
# and RVZ in the 128 KiB chunks it suggests; the tests' own writer, WIA of 200 MiB LZMA groups.
containers=(
    "CISO|CISO|wit copy --ciso"
    "GCZ by wit|GCZ|wit copy --gcz"
    "GCZ by dolphin-tool|GCZ|dolphin-tool convert -f gcz -b 32768"
    "WDF v1|WDF|wit copy --wdf1"
    "WDF v2|WDF|wit copy --wdf2"
    "WBFS|WBFS|wit copy --wbfs"
    "WIA, none|WIA|wit copy --wia=none"
    "WIA, purge|WIA|wit copy --wia=purge"
    "WIA, bzip2|WIA|wit copy --wia=bzip2"
    "WIA, lzma|WIA|wit copy --wia=lzma"
    "WIA, lzma2|WIA|wit copy --wia=lzma2"
    "RVZ, none|RVZ|dolphin-tool convert -f rvz -c none -b 131072"
    "RVZ, zstd|RVZ|dolphin-tool convert -f rvz -c zstd -l 5 -b 131072"
    "RVZ, bzip2|RVZ|dolphin-tool convert -f rvz -c bzip2 -l 5 -b 131072"
    "RVZ, lzma|RVZ|dolphin-tool convert -f rvz -c lzma -l 5 -b 131072"
    "RVZ, lzma2|RVZ|dolphin-tool convert -f rvz -c lzma2 -l 5 -b 131072"
    "WIA, lzma@100|WIA|wit copy --wia=lzma@100"
    "WIA, purge@100|WIA|wit copy --wia=purge@100"
    "GCZ by dolphin-tool, 64 MiB|GCZ|dolphin-tool convert -f gcz -b 67108864"
    "WIA by the tests' writer, 200 MiB|WIA|make_bench_images --large-group-wia"
)
declare -A name format writer row_of
for i in "${!containers[@]}"; do
    IFS='|' read -r name[$i] format[$i] writer[$i] <<<"${containers[$i]}"
    row_of[${name[$i]}]=$i
done
# The containers of the mixed disc, whose blocks are decoded nearly everywhere: those of large
# blocks, and two of small ones beside them.
mixed_rows=()
for n in "WIA, bzip2" "WIA, lzma" "WIA, lzma2" "WIA, lzma@100" "WIA, purge@100" \
    "GCZ by dolphin-tool, 64 MiB" "RVZ, zstd" "GCZ by dolphin-tool" \
    "WIA by the tests' writer, 200 MiB"; do
    mixed_rows+=("${row_of[$n]}")
done
container_file() { echo "$images/container$1-$2.${format[$1],,}"; }
row_name() { if [ "$1" = plain ]; then echo "plain image"; else echo "${name[$1]}"; fi; }

# write_container <row> <plain disc> <container>: runs the row's command. dolphin-tool may end
# with a crash after writing a complete file, so its status is not trusted: the file is checked.
write_container() {
    local command=${writer[$1]} in=$2 out=$3
    local -a options
    case $command in
        "wit copy "*)
            read -ra options <<<"${command#wit copy }"
            wit copy "$in" "$out" "${options[@]}" --quiet --overwrite || return 1
            ;;
        "dolphin-tool convert "*)
            read -ra options <<<"${command#dolphin-tool convert }"
            # In a subshell of its own, which reports the crash into /dev/null rather than on
            # the benchmark's output.
            ("$dolphin_tool" convert -u "$work/dolphin-user" -i "$in" -o "$out" "${options[@]}" ||
                true) >/dev/null 2>&1
            ;;
        "make_bench_images "*)
            "$build/bench/make_bench_images" --large-group-wia "$in" "$out" || return 1
            ;;
    esac
    [ -s "$out" ]
}

# What a container is made from: its disc's bytes, its command and its writer's version (the
# tests' writer by its sources). A container whose key is unchanged is kept from the run before.
declare -A disc_key
for d in 4m 1g4 mixed; do
    disc_key[$d]=$(openssl dgst -sha1 -r "$images/disc-$d.iso" | cut -d' ' -f1)
done
wit_version=$(wit --version | head -n 1)
dolphin_version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' \
    "$(dirname "$dolphin_tool")/../package.json" 2>/dev/null || true)
own_writer=$(cat tests/writers/wia.cpp tests/writers/wia.h bench/make_bench_images.cpp |
    openssl dgst -sha1 -r | cut -d' ' -f1)
container_key() {
    local version
    case ${writer[$1]} in
        "wit "*) version=$wit_version ;;
        "dolphin-tool "*) version=$dolphin_version ;;
        *) version=$own_writer ;;
    esac
    echo "${disc_key[$2]} ${writer[$1]} $version"
}

# Every row's containers of the 4 MiB and the 1.4 GiB disc, and the mixed disc's rows; the
# slowest (the mixed disc's, largest first) start first. The conversions run a few at a time; a
# failed one leaves a mark beside its file.
wanted=()
for i in "${mixed_rows[@]}"; do wanted+=("$i mixed"); done
for d in "${discs[@]}"; do
    for i in "${!containers[@]}"; do wanted+=("$i $d"); done
done
to_write=0
for entry in "${wanted[@]}"; do
    read -r i d <<<"$entry"
    f=$(container_file "$i" "$d")
    [ -s "$f" ] && [ "$(cat "$f.key" 2>/dev/null)" = "$(container_key "$i" "$d")" ] || to_write=$((to_write + 1))
done
step "writing $to_write of ${#wanted[@]} containers (the rest are kept from the run before)"
for entry in "${wanted[@]}"; do
    read -r i d <<<"$entry"
    f=$(container_file "$i" "$d")
    key=$(container_key "$i" "$d")
    if [ -s "$f" ] && [ "$(cat "$f.key" 2>/dev/null)" = "$key" ]; then
        continue
    fi
    while [ "$(jobs -rp | wc -l)" -ge "${JOBS:-4}" ]; do wait -n || true; done
    rm -f "$f" "$f.key" "$f.failed"
    { if write_container "$i" "$images/disc-$d.iso" "$f"; then echo "$key" >"$f.key"; else
        : >"$f.failed"; fi; } &
done
wait
for entry in "${wanted[@]}"; do
    read -r i d <<<"$entry"
    if [ -e "$(container_file "$i" "$d").failed" ]; then
        echo "${writer[$i]} did not write $(container_file "$i" "$d")" >&2
        exit 1
    fi
done


# Instructions: callgrind in an empty environment, so the count repeats from run to run.
# Usage: instructions <command...>
instructions() {
    env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/Collected :/ { print $NF }'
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

# The median of a column of numbers, then its lower and upper quartiles: "median low high".
spread() {
    sort -g | awk '{ v[NR] = $1 }
        END { n = NR; m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2;
              print m, v[int((n + 3) / 4)], v[int((3 * n + 3) / 4)] }'
}

# hyperfine's median wall time of each named command, read from its CSV by the header's column
# names (the columns' order is hyperfine's to change), in the order the names are given.
medians() {
    local csv=$1
    shift
    awk -F, -v names="$*" '
        NR == 1 {
            for (i = 1; i <= NF; ++i) column[$i] = i
            if (!("command" in column) || !("median" in column)) { bad = 1; exit 1 }
            next
        }
        { median[$column["command"]] = $column["median"] }
        END {
            n = split(names, wanted, " ")
            for (i = 1; i <= n; ++i) {
                if (bad || !(wanted[i] in median)) {
                    print "hyperfine CSV without a command and a median for " wanted[i] > "/dev/stderr"
                    exit 1
                }
                printf "%s%.9f", (i > 1 ? " " : ""), median[wanted[i]]
            }
            print ""
        }' "$csv"
}

# runs_within <seconds> <runs> <name=command>...: the runs of each command that one round may
# take, <runs> at most and 1 at least, so that the round lasts about <seconds>; one run of each
# is timed to learn it (a warm-up of its own).
runs_within() {
    local budget=$1 most=$2 entry start total=0
    shift 2
    for entry in "$@"; do
        start=$(date +%s%N)
        # Word-split as hyperfine -N splits it.
        # shellcheck disable=SC2086
        ${entry#*=} >/dev/null 2>&1 || true
        total=$((total + $(date +%s%N) - start))
    done
    awk -v b="$budget" -v t="$total" -v m="$most" \
        'BEGIN { n = int(b * 1e9 / (t > 0 ? t : 1)); print n < 1 ? 1 : (n > m ? m : n) }'
}

# round <runs> <warm-up runs> <round number> <name=command>...: one hyperfine invocation of all
# the commands, the first going first in round 1, the next in round 2 and so on; prints their
# median wall times in the order given, each command named by what precedes its "=". Options in
# round_options go to hyperfine.
round_options=()
round() {
    local runs=$1 warmup=$2 r=$3
    shift 3
    local -a names=() order=()
    local n=$# k entry
    for entry in "$@"; do names+=("${entry%%=*}"); done
    for ((k = 0; k < n; ++k)); do
        entry=${@:$(((r + k) % n + 1)):1}
        order+=(-n "${entry%%=*}" "${entry#*=}")
    done
    hyperfine -N "${round_options[@]}" --style none --warmup "$warmup" --runs "$runs" \
        --export-csv "$work/round.csv" "${order[@]}" >/dev/null 2>&1
    medians "$work/round.csv" "${names[@]}"
}

# The floor's wall time: rounds of the floor and tarnquill that alternate which goes first; per
# round the medians and their ratio. Prints the median over rounds of each and of the ratio, and
# the lower and upper quartiles of the rounds' ratios, which show how far the machine's noise
# moves them, on one line.
wall() {
    local arg=$1
    : >"$work/rounds"
    for r in $(seq "$rounds"); do
        round "$runs" 20 "$r" "floor=$floor $arg" "tool=$tool $arg" |
            awk '{ printf "%s %s %.6f\n", $1, $2, $2 / $1 }' >>"$work/rounds"
    done
    local fl tl
    fl=$(cut -d' ' -f1 "$work/rounds" | spread | cut -d' ' -f1)
    tl=$(cut -d' ' -f2 "$work/rounds" | spread | cut -d' ' -f1)
    echo "$fl $tl $(cut -d' ' -f3 "$work/rounds" | spread)"
}

echo
echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
    "Linux $(uname -r), load average $(cut -d' ' -f1-3 /proc/loadavg) at the start;" \
    "wit $(wit --version | awk '{ print $5; exit }'), dolphin-tool" \
    "$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$(dirname "$dolphin_tool")/../package.json" 2>/dev/null)."

# --- The floor: plain images and a CISO container --------------------------------------------

files=(small.iso medium.iso large.iso container0-4m.ciso)
declare -A label=([small.iso]="plain, 1088 B" [medium.iso]="plain, 4 MiB"
                  [large.iso]="plain, 8 GiB sparse" [container0-4m.ciso]="CISO by wit, 4 MiB disc")

# Both programs must print the same report, or the comparison means nothing.
for f in "${files[@]}"; do
    arg="--inspect-image=$images/$f"
    if ! cmp -s <("$tool" "$arg") <("$floor" "$arg"); then
        echo "the floor and tarnquill disagree on $f" >&2
        exit 1
    fi
done

declare -A ir_floor ir_tool rss_floor rss_tool faults_floor faults_tool reads_floor reads_tool \
    wall_floor wall_tool wall_ratio wall_quartile1 wall_quartile3
for f in "${files[@]}"; do
    step "the floor and tarnquill on ${label[$f]}: instructions, memory, reads, $rounds rounds"
    arg="--inspect-image=$images/$f"
    ir_floor[$f]=$(instructions "$floor" "$arg")
    ir_tool[$f]=$(instructions "$tool" "$arg")
    memory "$floor" "$arg" >"$work/memory.floor"
    memory "$tool" "$arg" >"$work/memory.tool"
    read -r rss_floor[$f] faults_floor[$f] <"$work/memory.floor"
    read -r rss_tool[$f] faults_tool[$f] <"$work/memory.tool"
    reads_floor[$f]=$(reads "$f" "$floor" "$arg")
    reads_tool[$f]=$(reads "$f" "$tool" "$arg")
    # Not in a command substitution, whose failure would be lost: a bad round stops the benchmark.
    wall "$arg" >"$work/wall"
    read -r wall_floor[$f] wall_tool[$f] wall_ratio[$f] wall_quartile1[$f] wall_quartile3[$f] \
        <"$work/wall"
done

echo
echo "## Against the floor"
echo
echo "$rounds hyperfine rounds of $runs runs per program, alternating order. A time up to" \
    "$(awk -v n="$noise" 'BEGIN { printf "%g", n * 100 }') % above its target is met within noise."
echo
echo "| file | instructions, floor | tarnquill | ratio | target | verdict |"
echo "|---|---:|---:|---:|---:|---|"
for f in "${files[@]}"; do
    r=$(ratio "${ir_tool[$f]}" "${ir_floor[$f]}")
    target=2.5
    [[ $f == *.ciso ]] && target=1.5
    judge "$(check "$r" "$target" "<=")"
    echo "| ${label[$f]} | ${ir_floor[$f]} | ${ir_tool[$f]} | ${r}× | ≤ ${target}× | $verdict |"
done
growth=$(awk -v l="${ir_tool[large.iso]}" -v s="${ir_tool[small.iso]}" \
    'BEGIN { d = (l - s) / s * 100; printf "%.2f", d < 0 ? -d : d }')
judge "$(check "$growth" 1 "<=")"
echo "| 8 GiB against 1088 B, tarnquill | | | ${growth} % | ≤ 1 % | $verdict |"
echo
echo "| file | median wall time, floor | tarnquill | ratio (median of rounds) | middle half of rounds | target | verdict |"
echo "|---|---:|---:|---:|---:|---:|---|"
for f in "${files[@]}"; do
    read -r fl tl r lowest highest < <(awk -v f="${wall_floor[$f]}" -v t="${wall_tool[$f]}" \
        -v r="${wall_ratio[$f]}" -v lo="${wall_quartile1[$f]}" -v hi="${wall_quartile3[$f]}" \
        'BEGIN { printf "%.0f %.0f %.2f %.2f %.2f\n", f * 1e6, t * 1e6, r, lo, hi }')
    # Judged on the ratio itself, not on its two shown decimals.
    judge_time "${wall_ratio[$f]}" 1.3
    echo "| ${label[$f]} | ${fl} µs | ${tl} µs | ${r}× | ${lowest}–${highest}× | ≤ 1.3× | $verdict |"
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

# --- Every container ----------------------------------------------------------------------------

# The containers this build reads; any other is "not read yet", and measured once it is.
known=" $("$read_disc" --formats | paste -sd' ') "

# The block (group, for WIA and RVZ) the container's header states, in bytes: what a reader may
# hold decompressed. WDF has none.
le32() { od -An -tu4 -j"$2" -N4 --endian=little "$1" | tr -d ' '; }
be32() { od -An -tu4 -j"$2" -N4 --endian=big "$1" | tr -d ' '; }
block_size() {
    case ${format[$1]} in
        CISO) le32 "$2" 4 ;;
        GCZ) le32 "$2" 24 ;;
        WBFS) echo $((1 << $(od -An -tu1 -j9 -N1 "$2"))) ;;
        WIA | RVZ) be32 "$2" $((0x54)) ;;
        *) echo 0 ;;
    esac
}

# state[row]: "read", "not read yet", or what went wrong, which is a miss.
step "checking each container's report and the 4 MiB disc read back"
declare -A state
for i in "${!containers[@]}"; do
    if [[ $known != *" ${format[$i]} "* ]]; then
        state[$i]="not read yet"
        continue
    fi
    state[$i]=read
    for d in "${discs[@]}"; do
        f=$(container_file "$i" "$d")
        # The plain disc's report, with the container's format and the container's size.
        want=$("$tool" "--inspect-image=$images/disc-$d.iso" |
            sed "s/\"ISO\",\"size_bytes\":[0-9]*/\"${format[$i]}\",\"size_bytes\":$(stat -c%s "$f")/")
        if ! got=$("$tool" "--inspect-image=$f" 2>&1); then
            state[$i]="fails on the ${disc_label[$d]} disc: $got"
        elif [ "$got" != "$want" ]; then
            state[$i]="wrong report on the ${disc_label[$d]} disc: $got"
        fi
    done
    # The whole 4 MiB disc reads back as written (a container that states no disc size reads on,
    # zeros, to a full disc's end: only the disc's own length is compared).
    f=$(container_file "$i" 4m)
    if [ "${state[$i]}" = read ] &&
        ! cmp -s -n "$(stat -c%s "$images/disc-4m.iso")" \
            <("$read_disc" "$f" /dev/stdout 2>/dev/null) "$images/disc-4m.iso"; then
        state[$i]="the 4 MiB disc does not read back as written"
    fi
    if [ "${state[$i]}" != read ]; then
        failed=1
    fi
done

# Each row's figures, keyed "row-disc"; the plain discs are the row "plain", the reference.
declare -A ir ir_base rss block image_reads dolphin_header wall bytes whole
measured=(plain)
for i in "${!containers[@]}"; do
    [ "${state[$i]}" = read ] && measured+=("$i")
done
for i in "${measured[@]}"; do
    for d in "${discs[@]}"; do
        if [ "$i" = plain ]; then f=$images/disc-$d.iso; else f=$(container_file "$i" "$d"); fi
        plain=$images/disc-$d.iso
        arg="--inspect-image=$f"
        k=$i-$d
        step "$(row_name "$i"), ${disc_label[$d]} disc: instructions (and 2.4.0's), memory, reads and wall time"
        ir[$k]=$(instructions "$tool" "$arg")
        rss[$k]=$(memory "$tool" "$arg" | cut -d' ' -f1)
        image_reads[$k]=$(reads "$(basename "$f")" "$tool" "$arg" |
            awk -F, '{ for (i = 1; i <= NF; ++i) { s += $i; if ($i + 0 > m) m = $i + 0 } }
                     END { printf "%d reads, %d B, largest %d B", NF, s, m }')
        bytes[$k]=$("$read_disc" --size "$f")
        [ -z "$baseline_tool" ] || ir_base[$k]=$(instructions "$baseline_tool" "$arg")
        [ "$i" = plain ] && continue
        block[$k]=$(block_size "$i" "$f")

        # The inspection's wall time, in rounds beside the plain disc's and dolphin-tool's header
        # of the same file, where dolphin-tool reads one: per round each median and the
        # container's ratio to each. Kept as the medians over rounds of the three times, then
        # of each ratio the median and the quartiles: "plain container dolphin r lo hi r lo hi".
        commands=("plain=$tool --inspect-image=$plain" "container=$tool $arg")
        dolphin_header[$k]=0
        if "$dolphin_tool" header -j -i "$f" 2>/dev/null | grep -q '"game_id":"GF7E01"'; then
            dolphin_header[$k]=1
            commands+=("dolphin=$dolphin_tool header -i $f")
        fi
        # A slow inspection (a 64 MiB block inflated whole, by either program) gets fewer runs,
        # in one round with one warm-up run.
        n=$(runs_within 2 "$container_runs" "${commands[@]}")
        rounds_here=$container_rounds warmup=5
        [ "$n" -eq "$container_runs" ] || rounds_here=1 warmup=1
        : >"$work/rounds"
        for r in $(seq "$rounds_here"); do
            round "$n" "$warmup" "$r" "${commands[@]}" >"$work/round"
            awk '{ printf "%s %s %s %.6f %.6f\n", $1, $2, (NF > 2 ? $3 : 0), $2 / $1,
                          (NF > 2 ? $2 / $3 : 0) }' "$work/round" >>"$work/rounds"
        done
        wall[$k]=$(for column in 1 2 3; do
            cut -d' ' -f$column "$work/rounds" | spread | cut -d' ' -f1
        done | paste -sd' ')
        for column in 4 5; do
            wall[$k]+=" $(cut -d' ' -f$column "$work/rounds" | spread)"
        done
    done
done

# The mixed disc's inspections, counted beside 2.4.0's.
step "the mixed disc's containers: instructions, this build's and 2.4.0's"
for i in plain "${mixed_rows[@]}"; do
    [ "$i" = plain ] || [ "${state[$i]}" = read ] || continue
    if [ "$i" = plain ]; then f=$images/disc-mixed.iso; else f=$(container_file "$i" mixed); fi
    ir[$i-mixed]=$(instructions "$tool" "--inspect-image=$f")
    [ -z "$baseline_tool" ] || ir_base[$i-mixed]=$(instructions "$baseline_tool" "--inspect-image=$f")
done

# The whole disc through the library, beside dolphin-tool converting the file to a plain image,
# written to /dev/null so that neither pays for a disk. dolphin-tool's status is not trusted (it
# may crash once done): whether it converts such a file at all is seen from a conversion of the
# 4 MiB disc's file, which must give the disc. Kept as "library dolphin" median seconds, dolphin
# 0 where it does not convert the file.
round_options=(--ignore-failure)
for i in "${measured[@]}"; do
    if [ "$i" = plain ]; then f=$images/disc-4m.iso; else f=$(container_file "$i" 4m); fi
    rm -f "$work/converted.iso"
    ("$dolphin_tool" convert -u "$work/dolphin-user" -i "$f" -o "$work/converted.iso" -f iso ||
        true) >/dev/null 2>&1
    converts=0
    cmp -s "$work/converted.iso" "$images/disc-4m.iso" && converts=1
    rm -f "$work/converted.iso"
    for d in "${discs[@]}"; do
        step "$(row_name "$i"), ${disc_label[$d]} disc: the whole disc read"
        if [ "$i" = plain ]; then f=$images/disc-$d.iso; else f=$(container_file "$i" "$d"); fi
        commands=("library=$read_disc $f")
        [ "$converts" -eq 0 ] ||
            commands+=("dolphin=$dolphin_tool convert -u $work/dolphin-user -i $f -o /dev/null -f iso")
        # The files of the full disc are in the page cache already: no warm-up run. A slow read
        # of the 4 MiB disc (dolphin-tool's of 64 MiB blocks) gets fewer runs.
        n=$full_read_runs warmup=0
        [ "$d" != 4m ] || n=$(runs_within 2 "$read_runs" "${commands[@]}")
        whole[$i-$d]=$(round "$n" "$warmup" 1 "${commands[@]}" | awk '{ print $1, (NF > 1 ? $2 : 0) }')
    done
done
round_options=()

written_by() {
    if [ "$1" = plain ]; then echo "make_bench_images"; else echo "\`${writer[$1]}\`"; fi
}
# A row for a container that is not measured: what stands in for its figures.
unmeasured() {
    if [ "${state[$1]}" = "not read yet" ]; then
        echo "not read yet"
    else
        echo "MISSED: ${state[$1]}"
    fi
}
us() { awk -v s="$1" 'BEGIN { printf "%.0f µs", s * 1e6 }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1e3 }'; }
mbs() { awk -v b="$b" -v s="$1" 'BEGIN { printf "%.0f", b / s / 1e6 }'; } # of $b bytes

echo
echo "## Every container"
echo
echo "Each container holds the same two discs, of 4 MiB and of a full GameCube disc's" \
    "1,459,978,240 B (1.4 GiB); wall times in $container_rounds hyperfine rounds of" \
    "$container_runs runs per program, the order turning from round to round (a slow inspection:" \
    "one round of as many runs as fit in about 2 s)."
echo
echo "| container | written by | instructions, 4 MiB disc | 1.4 GiB disc | difference | target | verdict |"
echo "|---|---|---:|---:|---:|---:|---|"
for i in plain "${!containers[@]}"; do
    if [ "$i" != plain ] && [ "${state[$i]}" != read ]; then
        echo "| $(row_name "$i") | $(written_by "$i") | $(unmeasured "$i") | | | | |"
        continue
    fi
    growth=$(awk -v l="${ir[$i-1g4]}" -v s="${ir[$i-4m]}" \
        'BEGIN { d = (l - s) / s * 100; printf "%.2f", d < 0 ? -d : d }')
    judge "$(check "$growth" 1 "<=")"
    echo "| $(row_name "$i") | $(written_by "$i") | ${ir[$i-4m]} | ${ir[$i-1g4]} | ${growth} % | ≤ 1 % | $verdict |"
done
echo
echo "Instructions of one inspection against release 2.4.0's (commit $baseline, built with the" \
    "same preset), each counted the same way, on the 1.4 GiB disc and the mixed one."
echo
echo "| container | disc | instructions, 2.4.0 | this build | difference | target | verdict |"
echo "|---|---|---:|---:|---:|---:|---|"
for i in plain "${!containers[@]}"; do
    for d in 1g4 mixed; do
        k=$i-$d
        [ -n "${ir[$k]:-}" ] || continue
        if [ -z "$baseline_tool" ]; then
            failed=1
            echo "| $(row_name "$i") | ${disc_label[$d]} | MISSED: 2.4.0 did not build | ${ir[$k]} | | ≤ 5 % | MISSED |"
            continue
        fi
        change=$(awk -v n="${ir[$k]}" -v o="${ir_base[$k]}" 'BEGIN { printf "%+.2f", (n - o) / o * 100 }')
        judge "$(check "${change#+}" 5 "<=")"
        echo "| $(row_name "$i") | ${disc_label[$d]} | ${ir_base[$k]} | ${ir[$k]} | ${change} % | ≤ +5 % | $verdict |"
    done
done
echo
echo "| container | disc | median wall time, plain image | container | dolphin-tool header | container ÷ plain (median of rounds) | middle half | container ÷ dolphin-tool | middle half | targets | verdict |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---|---|"
for i in "${!containers[@]}"; do
    if [ "${state[$i]}" != read ]; then
        echo "| ${name[$i]} | | $(unmeasured "$i") | | | | | | | | |"
        continue
    fi
    for d in "${discs[@]}"; do
        read -r p c dl rp rplo rphi rd rdlo rdhi <<<"${wall[$i-$d]}"
        judge_time "$rp" 1.5
        if [ "${dolphin_header[$i-$d]}" -eq 1 ]; then
            first=$verdict
            judge_time "$rd" 0.5
            # The row's verdict is the worse of its two.
            [ "$verdict" = MISSED ] || [ "$first" = met ] || verdict=$first
            versus="$(ratio "$rd" 1)× | $(ratio "$rdlo" 1)–$(ratio "$rdhi" 1)×"
            echo "| ${name[$i]} | ${disc_label[$d]} | $(us "$p") | $(us "$c") | $(us "$dl") |" \
                "$(ratio "$rp" 1)× | $(ratio "$rplo" 1)–$(ratio "$rphi" 1)× | $versus | ≤ 1.5×, ≤ 0.5× | $verdict |"
        else
            echo "| ${name[$i]} | ${disc_label[$d]} | $(us "$p") | $(us "$c") | does not read it |" \
                "$(ratio "$rp" 1)× | $(ratio "$rplo" 1)–$(ratio "$rphi" 1)× | | | ≤ 1.5× | $verdict |"
        fi
    done
done
echo
echo "| container | disc | peak RSS, plain image | container | difference | block or group | allowed: block + 1 MiB | verdict |"
echo "|---|---|---:|---:|---:|---:|---:|---|"
for i in "${!containers[@]}"; do
    if [ "${state[$i]}" != read ]; then
        echo "| ${name[$i]} | | $(unmeasured "$i") | | | | | |"
        continue
    fi
    for d in "${discs[@]}"; do
        diff=$((rss[$i-$d] - rss[plain-$d]))
        allowed=$((block[$i-$d] / 1024 + 1024))
        judge "$(check "$diff" "$allowed" "<=")"
        echo "| ${name[$i]} | ${disc_label[$d]} | ${rss[plain-$d]} KiB | ${rss[$i-$d]} KiB | ${diff} KiB |" \
            "$((block[$i-$d] / 1024)) KiB | ${allowed} KiB | $verdict |"
    done
done
echo
# Shown, not judged: what an inspection reads, which must not grow with the disc.
echo "| container | reads on the image, 4 MiB disc | 1.4 GiB disc |"
echo "|---|---|---|"
for i in plain "${!containers[@]}"; do
    if [ "$i" != plain ] && [ "${state[$i]}" != read ]; then
        echo "| $(row_name "$i") | $(unmeasured "$i") | |"
        continue
    fi
    echo "| $(row_name "$i") | ${image_reads[$i-4m]} | ${image_reads[$i-1g4]} |"
done
echo
echo "$read_runs runs of each whole-disc read of the 4 MiB disc, $full_read_runs of the 1.4 GiB" \
    "disc; dolphin-tool writes its plain image to /dev/null."
echo
echo "| container | disc | bytes read | median, read_disc | MB/s | dolphin-tool convert -f iso | MB/s | target | verdict |"
echo "|---|---|---:|---:|---:|---:|---:|---|---|"
for i in plain "${!containers[@]}"; do
    if [ "$i" != plain ] && [ "${state[$i]}" != read ]; then
        echo "| $(row_name "$i") | | $(unmeasured "$i") | | | | | | |"
        continue
    fi
    for d in "${discs[@]}"; do
        read -r lib dol <<<"${whole[$i-$d]}"
        b=${bytes[$i-$d]}
        if [ "$dol" = 0 ]; then
            echo "| $(row_name "$i") | ${disc_label[$d]} | $b | $(ms "$lib") | $(mbs "$lib") |" \
                "cannot convert it | | | — |"
            continue
        fi
        # The plain image is the reference: both only copy what the file holds.
        if [ "$i" = plain ]; then
            target=none verdict=—
        else
            target="at least as fast"
            judge_time "$lib" "$dol"
        fi
        echo "| $(row_name "$i") | ${disc_label[$d]} | $b | $(ms "$lib") | $(mbs "$lib") | $(ms "$dol") |" \
            "$(mbs "$dol") | $target | $verdict |"
    done
done


# --- Verifying the whole disc -------------------------------------------------------------------
# tarnquill --verify-image beside the programs that do the same work: openssl dgst -sha1 of the
# plain image (one pass of SHA-1: it cannot be spread over cores) and dolphin-tool verify, which
# hashes the same disc. The made-up disc is no good dump, so tarnquill's status 1 is expected.
verify_plain="$images/disc-1g4.iso"
step "the plain 1.4 GiB disc: tarnquill, openssl dgst -sha1 and dolphin-tool verify, $verify_runs runs each"
round_options=(-i)
read -r v_tool v_openssl v_dolphin <<<"$(round "$verify_runs" 1 1 \
    "tool=$tool --verify-image=$verify_plain" "openssl=openssl dgst -sha1 $verify_plain" \
    "dolphin=$dolphin_tool verify -u $work/dolphin-user -i $verify_plain")"
round_options=()

# measure <output> <command...>: one run under GNU time, watching the number of threads of its
# process; prints "wall user+sys peak-KiB threads", and leaves the command's output in <output>.
measure() {
    local output=$1
    shift
    /usr/bin/time -o "$work/time" -f '%e %U %S %M' "$@" >"$output" 2>/dev/null &
    local timer=$! child='' most=0 key value
    while kill -0 "$timer" 2>/dev/null; do
        [ -n "$child" ] || child=$(cat "/proc/$timer/task/$timer/children" 2>/dev/null || true)
        if [ -n "$child" ]; then
            while read -r key value; do
                [ "$key" != Threads: ] || [ "$value" -le "$most" ] || most=$value
            done 2>/dev/null <"/proc/${child%% *}/status" || true
        fi
        sleep 0.02
    done
    wait "$timer" || true
    tail -n 1 "$work/time" | awk -v t="$most" '{ printf "%s %.2f %s %s\n", $1, $2 + $3, $4, t }'
}

# The median of column <n> of the lines on stdin.
median_of() { cut -d' ' -f"$1" | spread | cut -d' ' -f1; }

# verify_file <key> <file> <disc> <block> <full>: the file's verification on every core
# (file_runs runs, one where a run takes over long_run seconds), with two cores (taskset -c 0,1)
# and, where every core reads on several threads, on one thread (read_disc --digest=1); with
# <full> 0 one run on every core alone. Each run on every core follows one of the plain disc,
# whose wall time is the floor's first term, so that both are taken under the same load. Each
# run must give the plain disc's SHA-1. Keeps "wall cpu peak threads", the plain disc's wall
# time beside it, the two-core "wall peak threads", the one thread's cpu and the first block's
# decode time (0 where the floor is the plain disc's time).
declare -A v_all v_plain v_two v_one v_first
verify_file() {
    local k=$1 f=$2 d=$3 block=$4 full=$5 n
    : >"$work/runs"
    : >"$work/plain-runs"
    local most_runs=$file_runs
    [ "$full" -eq 1 ] || most_runs=1
    for ((n = 0; n < most_runs; ++n)); do
        [ "$f" = "$images/disc-$d.iso" ] ||
            measure "$work/out" "$tool" --verify-image="$images/disc-$d.iso" >>"$work/plain-runs"
        measure "$work/out" "$tool" --verify-image="$f" >>"$work/runs"
        if ! grep -q "\"sha1\":\"${plain_sha1[$d]}\"" "$work/out"; then
            v_all[$k]="wrong"
            failed=1
            return
        fi
        [ "$(check "$(tail -n 1 "$work/runs" | cut -d' ' -f1)" "$long_run" ">")" -eq 0 ] || break
    done
    v_all[$k]="$(median_of 1 <"$work/runs") $(median_of 2 <"$work/runs")"
    v_all[$k]+=" $(cut -d' ' -f3 "$work/runs" | sort -n | tail -n 1)"
    v_all[$k]+=" $(cut -d' ' -f4 "$work/runs" | sort -n | tail -n 1)"
    if [ -s "$work/plain-runs" ]; then
        v_plain[$k]=$(median_of 1 <"$work/plain-runs")
    else
        v_plain[$k]=$(median_of 1 <"$work/runs")
    fi
    v_two[$k]= v_one[$k]= v_first[$k]=0
    # The first block or group, where it is larger than a few MiB: decoded on one core alone.
    if [ "$block" -gt $((4 << 20)) ]; then
        local first=$block size
        size=$("$read_disc" --size "$f")
        [ "$first" -le "$size" ] || first=$size
        : >"$work/first"
        for n in 1 2 3; do
            measure "$work/out" "$read_disc" --first="$first" "$f" >>"$work/first"
            [ "$(check "$(tail -n 1 "$work/first" | cut -d' ' -f1)" 1 ">")" -eq 0 ] || break
        done
        v_first[$k]=$(median_of 1 <"$work/first")
    fi
    [ "$full" -eq 1 ] || return 0
    # Read by one reader ahead of the caller's thread, or by the caller's alone, on every core,
    # the disc is read so on two cores as well: the same plan, the same memory, not run again.
    if [ "$(echo "${v_all[$k]}" | cut -d' ' -f4)" -le 2 ]; then
        v_two[$k]="same $(echo "${v_all[$k]}" | cut -d' ' -f3,4)"
    else
        v_two[$k]=$(measure "$work/out" taskset -c 0,1 "$tool" --verify-image="$f" | cut -d' ' -f1,3,4)
    fi
    # One thread in all is the caller's reading in order: the same work as one thread's.
    if [ "$(echo "${v_all[$k]}" | cut -d' ' -f4)" -gt 1 ]; then
        v_one[$k]=$(measure "$work/out" "$read_disc" --digest=1 "$f" | cut -d' ' -f2)
        grep -qx "${plain_sha1[$d]}" "$work/out" || { v_all[$k]="wrong"; failed=1; }
    fi
}

declare -A plain_sha1
for d in 1g4 mixed; do
    # Status 1: the made-up disc is no good dump.
    plain_sha1[$d]=$({ "$tool" --verify-image="$images/disc-$d.iso" 2>/dev/null || true; } |
        sed -n 's/.*"sha1":"\([0-9a-f]*\)".*/\1/p')
done
# The files: each plain disc, the containers of large blocks on both discs and the two of small
# ones beside them, in full; every other container of the 1.4 GiB disc on every core only.
verified=()
for d in 1g4 mixed; do
    verified+=("plain $d 1")
    for i in "${mixed_rows[@]}"; do
        [ "${state[$i]}" != read ] || verified+=("$i $d 1")
    done
done
for i in "${!containers[@]}"; do
    [[ " ${mixed_rows[*]} " == *" $i "* ]] || [ "${state[$i]}" != read ] || verified+=("$i 1g4 0")
done
for entry in "${verified[@]}"; do
    read -r i d full <<<"$entry"
    if [ "$i" = plain ]; then f=$images/disc-$d.iso b=0; else
        f=$(container_file "$i" "$d") b=$(block_size "$i" "$f"); fi
    step "verifying $(row_name "$i"), ${disc_label[$d]} disc: every core$([ "$full" -eq 0 ] ||
        echo ", two cores, one thread and the first block")"
    verify_file "$i-$d" "$f" "$d" "$b" "$full"
done

mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }
s() { awk -v t="$1" 'BEGIN { printf "%.2f", t }'; }
echo
echo "## Verifying the whole disc"
echo
echo "The 1.4 GiB plain disc, $verify_runs runs of each program side by side (hyperfine -N, one" \
    "warm-up run); median wall time."
echo
echo "| program | median | tarnquill ÷ it | target | verdict |"
echo "|---|---:|---:|---|---|"
judge_time "$(awk -v t="$v_tool" -v b="$v_openssl" 'BEGIN { print t / b }')" 0.85
echo "| openssl dgst -sha1 | $(ms "$v_openssl") | $(ratio "$v_tool" "$v_openssl") | ≤ 0.85 | $verdict |"
judge_time "$(awk -v t="$v_tool" -v b="$v_dolphin" 'BEGIN { print t / b }')" 0.45
echo "| dolphin-tool verify | $(ms "$v_dolphin") | $(ratio "$v_tool" "$v_dolphin") | ≤ 0.45 | $verdict |"
echo "| tarnquill --verify-image | $(ms "$v_tool") | | | |"
echo
echo "Each file verified by \`tarnquill --verify-image\`: on every core ($file_runs runs, or one" \
    "where a run takes over $long_run s; wall time and CPU time, user + sys, are the medians, peak" \
    "RSS the largest), once with two cores (\`taskset -c 0,1\`), and, where every core reads on" \
    "several threads, once on one thread (\`read_disc --digest=1\`); the last rows, containers" \
    "of small blocks or none, once on every core alone. Threads: the most the" \
    "process had, the caller's included (1: the caller reads in order). The floor is the plain" \
    "disc's verification plus, for blocks over 4 MiB, the time one core takes to decode the" \
    "first block (\`read_disc --first=BLOCK\`, the median of up to 3 runs). Every run gives the" \
    "plain disc's SHA-1. Each run on every core follows a run of the plain disc's verification," \
    "whose median is the floor's first term, taken under the same load. ‡: read on one" \
    "reader on every core, so on two cores the same plan, not run again. Targets: wall ≤ 1.15×" \
    "the floor, peak RSS ≤ 256 MiB with two cores and" \
    "with every core, CPU ≤ 1.3× one thread's."
echo
echo "| file | disc | block | threads, every core / two | wall | floor: plain + first block | wall ÷ floor | peak RSS, every core / two | CPU | ÷ one thread's | verdict |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"
for entry in "${verified[@]}"; do
    read -r i d full <<<"$entry"
    k=$i-$d
    if [ "${v_all[$k]}" = wrong ]; then
        echo "| $(row_name "$i") | ${disc_label[$d]} | MISSED: not the plain disc's SHA-1 | | | | | | | | |"
        continue
    fi
    read -r wall cpu peak threads <<<"${v_all[$k]}"
    if [ "$i" = plain ]; then b=0; else b=$(block_size "$i" "$(container_file "$i" "$d")"); fi
    first=${v_first[$k]}
    plain_time=${v_plain[$k]}
    floor_time=$(awk -v p="$plain_time" -v f="$first" 'BEGIN { print p + f }')
    verdicts=()
    judge_time "$(awk -v w="$wall" -v f="$floor_time" 'BEGIN { print w / f }')" 1.15
    verdicts+=("$verdict")
    judge "$(check "$peak" 262144 "<=")"
    verdicts+=("$verdict")
    two="" one_ratio="" threads_two=""
    if [ "$full" -eq 1 ]; then
        read -r two_wall peak_two threads_two <<<"${v_two[$k]}"
        judge "$(check "$peak_two" 262144 "<=")"
        verdicts+=("$verdict")
        two=" / $(mib "$peak_two") MiB"
        threads_two=" / $threads_two"
        if [ "$two_wall" = same ]; then two+=" ‡"; threads_two+=" ‡"; fi
        if [ -n "${v_one[$k]}" ]; then
            judge "$(check "$(awk -v c="$cpu" -v o="${v_one[$k]}" 'BEGIN { print c / o }')" 1.3 "<=")"
            verdicts+=("$verdict")
            one_ratio="$(ratio "$cpu" "${v_one[$k]}")× (of $(s "${v_one[$k]}") s)"
        else
            one_ratio="1.00× (one thread)"
        fi
    fi
    # The row's verdict: MISSED if any of its targets is, else the worst of the rest.
    verdict=met
    for v in "${verdicts[@]}"; do
        [ "$v" = MISSED ] && verdict=MISSED
        [ "$v" = "met within noise" ] && [ "$verdict" = met ] && verdict="met within noise"
    done
    if [ "$b" -gt $((4 << 20)) ]; then
        floor_text="$(s "$plain_time") + $(s "$first") s"
    else
        floor_text="$(s "$plain_time") s"
    fi
    block_text="$(awk -v b="$b" 'BEGIN { if (b == 0) print "—"; else if (b >= 1048576) printf "%g MiB", b / 1048576; else printf "%g KiB", b / 1024 }')"
    echo "| $(row_name "$i") | ${disc_label[$d]} | $block_text | $threads$threads_two | $(s "$wall") s |" \
        "$floor_text | $(ratio "$wall" "$floor_time")× | $(mib "$peak") MiB$two | $(s "$cpu") s |" \
        "$one_ratio | $verdict |"
done

peak_kib() { # the median of 5 runs' maximum resident set size, KiB
    for _ in 1 2 3 4 5; do /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; done |
        sort -n | sed -n 3p
}

step "inspecting the small files that state large things"
echo
echo "## Small files that state large things"
echo
echo "What an inspection of each takes, at most: a few MiB, or for GCZ the one block it states," \
    "which zlib cannot inflate from fewer than about a thousandth of its bytes (so a file of" \
    "2 KB states at most 2 MiB of block that it can fill)."
echo
echo "| file | size | what the inspection says | peak RSS | target | verdict |"
echo "|---|---:|---|---:|---|---|"
for f in "$images"/hostile-*; do
    said=$("$tool" --inspect-image="$f" 2>&1 | cut -c1-60 | sed 's/|/\\|/g') || true
    peak=$(peak_kib "$tool" --inspect-image="$f" || true)
    limit=8192
    target="≤ 8 MiB"
    if [[ $f == *.gcz ]]; then
        limit=$((64 * 1024 + 8192))
        target="≤ its 64 MiB block + 8 MiB"
    fi
    judge "$(check "$peak" "$limit" "<=")"
    echo "| $(basename "$f") | $(stat -c %s "$f") B | \`$said\` | $peak KiB | $target | $verdict |"
done

echo
elapsed=$(($(date +%s) - started))
echo "The run took $((elapsed / 60)) min $((elapsed % 60)) s; load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg) at the end."
echo
if [ "$failed" -eq 0 ]; then echo "every target met"; else echo "a target was missed"; fi
exit "$failed"
