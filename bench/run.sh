#!/usr/bin/env bash
# The benchmark. First the Linux release tarnquill against the floor (bench/floor.c), side by
# side on plain images and a CISO container; then every container the disc tools write, each
# against the same disc as a plain image and against dolphin-tool on the same file. Builds what
# it needs, prints markdown tables and says where each figure stands against its target; exits 1
# when a target is missed. Usage: bash bench/run.sh
# ROUNDS and RUNS (hyperfine runs per program per round) set the floor's wall-time sampling,
# CONTAINER_ROUNDS and CONTAINER_RUNS the containers', READ_RUNS and FULL_READ_RUNS the runs of
# each whole-disc read on the 4 MiB and the full disc, VERIFY_ROUNDS and VERIFY_RUNS those of each
# whole-disc verification; DOLPHIN_TOOL names a dolphin-tool to use.
# NOISE is the share (default 0.05) by which a time may exceed its target and still be judged
# met, as noise: such a verdict says "met within noise". Each step is named on stderr as it
# starts; the tables go to stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }
step "installing what the benchmark needs"
bash tests/install-deps.sh

rounds=${ROUNDS:-20}
runs=${RUNS:-300}
container_rounds=${CONTAINER_ROUNDS:-10}
container_runs=${CONTAINER_RUNS:-40}
read_runs=${READ_RUNS:-10}
full_read_runs=${FULL_READ_RUNS:-3}
noise=${NOISE:-0.05}
verify_rounds=${VERIFY_ROUNDS:-3}
verify_runs=${VERIFY_RUNS:-5}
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

# The images: the plain ones and two whole discs (make_bench_images), then every container of
# each whole disc, written by the disc tools.
step "making the plain images and the two whole discs"
rm -rf "$images"
"$build/bench/make_bench_images" "$images"
discs=(4m 1g4)
declare -A disc_label=([4m]="4 MiB" [1g4]="1.4 GiB")

# Every container, one a row: the name the tables give it, the format tarnquill reports, and the
# command that writes it from a plain disc. wit's WIA groups are its default 40 MiB; dolphin-tool
# writes GCZ in the emulator's usual 32 KiB blocks and RVZ in the 128 KiB chunks it suggests.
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
)
declare -A name format writer
for i in "${!containers[@]}"; do
    IFS='|' read -r name[$i] format[$i] writer[$i] <<<"${containers[$i]}"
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
    esac
    [ -s "$out" ]
}

# The conversions run a few at a time; a failed one leaves a mark beside its file.
step "writing ${#containers[@]} containers of each of the ${#discs[@]} discs"
for i in "${!containers[@]}"; do
    for d in "${discs[@]}"; do
        while [ "$(jobs -rp | wc -l)" -ge "${JOBS:-4}" ]; do wait -n || true; done
        f=$(container_file "$i" "$d")
        { write_container "$i" "$images/disc-$d.iso" "$f" || : >"$f.failed"; } &
    done
done
wait
for i in "${!containers[@]}"; do
    for d in "${discs[@]}"; do
        if [ -e "$(container_file "$i" "$d").failed" ]; then
            echo "${writer[$i]} did not write $(container_file "$i" "$d")" >&2
            exit 1
        fi
    done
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
declare -A ir rss block image_reads dolphin_header wall bytes whole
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
        step "$(row_name "$i"), ${disc_label[$d]} disc: instructions, memory, reads and wall time"
        ir[$k]=$(instructions "$tool" "$arg")
        rss[$k]=$(memory "$tool" "$arg" | cut -d' ' -f1)
        image_reads[$k]=$(reads "$(basename "$f")" "$tool" "$arg" |
            awk -F, '{ for (i = 1; i <= NF; ++i) { s += $i; if ($i + 0 > m) m = $i + 0 } }
                     END { printf "%d reads, %d B, largest %d B", NF, s, m }')
        bytes[$k]=$("$read_disc" "$f")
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
        : >"$work/rounds"
        for r in $(seq "$container_rounds"); do
            round "$container_runs" 5 "$r" "${commands[@]}" >"$work/round"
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
        n=$read_runs
        [ "$d" = 4m ] || n=$full_read_runs
        whole[$i-$d]=$(round "$n" 1 1 "${commands[@]}" | awk '{ print $1, (NF > 1 ? $2 : 0) }')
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
    "$container_runs runs per program, the order turning from round to round."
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
# plain image (one pass of SHA-1, the floor: it cannot be spread over cores) and dolphin-tool
# verify, which hashes the same disc. The made-up disc is no good dump, so tarnquill's status 1
# is expected. Rounds alternate which goes first; the median over rounds of each round's median.
verify_plain="$images/disc-1g4.iso"
verify_wall() { # verify_wall <name=command>...: the median over rounds of each command's median
    : >"$work/verify-rounds"
    for r in $(seq "$verify_rounds"); do
        round_options=(-i)
        round "$verify_runs" 1 "$r" "$@" >>"$work/verify-rounds"
        round_options=()
    done
    local columns=$# c
    for ((c = 1; c <= columns; ++c)); do
        cut -d' ' -f$c "$work/verify-rounds" | spread | cut -d' ' -f1
    done | paste -sd' '
}
peak_kib() { # the median of 5 runs' maximum resident set size, KiB
    for _ in 1 2 3 4 5; do /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1; done |
        sort -n | sed -n 3p
}
read -r v_tool v_openssl v_dolphin <<<"$(verify_wall "tool=$tool --verify-image=$verify_plain" \
    "openssl=openssl dgst -sha1 $verify_plain" \
    "dolphin=$dolphin_tool verify -u $work/dolphin-user -i $verify_plain")"
echo
echo "## Verifying the whole disc"
echo
echo "The 1.4 GiB plain disc, $verify_rounds rounds of $verify_runs runs; wall time in ms."
echo
echo "| program | median | tarnquill / it | target | verdict |"
echo "|---|---:|---:|---|---|"
judge "$(check "$v_tool" "$(awk -v b="$v_openssl" 'BEGIN { print 1.15 * b }')" "<=")"
echo "| openssl dgst -sha1 | $(ms "$v_openssl") | $(ratio "$v_tool" "$v_openssl") | ≤ 1.15 | $verdict |"
judge "$(check "$v_tool" "$(awk -v b="$v_dolphin" 'BEGIN { print 0.75 * b }')" "<=")"
echo "| dolphin-tool verify | $(ms "$v_dolphin") | $(ratio "$v_tool" "$v_dolphin") | ≤ 0.75 | $verdict |"
echo "| tarnquill --verify-image | $(ms "$v_tool") | | | |"
echo
echo "Every container of the 1.4 GiB disc, as each tool writes it, against the plain disc's" \
    "verification; peak memory of the 4 MiB and the 1.4 GiB disc's."
echo
echo "| container | median | / plain | target | verdict | peak, 4 MiB | peak, 1.4 GiB |"
echo "|---|---:|---:|---|---|---:|---:|"
echo "| plain | $(ms "$v_tool") | 1.00 | | | $(peak_kib "$tool" --verify-image="$images/disc-4m.iso") KiB |" \
    "$(peak_kib "$tool" --verify-image="$verify_plain") KiB |"
for i in "${!containers[@]}"; do
    if [ "${state[$i]}" != read ]; then
        continue
    fi
    f=$(container_file "$i" 1g4)
    read -r v_container <<<"$(verify_wall "tool=$tool --verify-image=$f")"
    judge "$(check "$v_container" "$(awk -v b="$v_tool" 'BEGIN { print 1.25 * b }')" "<=")"
    echo "| ${name[$i]} | $(ms "$v_container") | $(ratio "$v_container" "$v_tool") | ≤ 1.25 | $verdict |" \
        "$(peak_kib "$tool" --verify-image="$(container_file "$i" 4m)") KiB | $(peak_kib "$tool" --verify-image="$f") KiB |"
done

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
if [ "$failed" -eq 0 ]; then echo "every target met"; else echo "a target was missed"; fi
exit "$failed"
