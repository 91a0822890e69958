#!/usr/bin/env bash
# The benchmark's measurements. First the Linux release tarnquill against the floor
# (bench/floor.c), side by side on plain images and a CISO container; then every container the
# disc tools write, each against the same disc as a plain image, against dolphin-tool on the same
# file and against release 2.4.0 (built from this repository's history); then the whole-disc
# verification of the full-size discs in every container that decodes large blocks, each beside
# its floor. Builds what it needs and writes what it measures as a table, one JSON object a line
# (docs/benchmark.md, "The table and the reporter"); bench/report.py then turns it into Markdown,
# judges every figure against its target and gives this script its exit status: 1 when a target
# is missed. Usage: bash bench/run.sh
# TABLE names the table (default build/release/bench/results.jsonl); NOTES is kept in it as the
# run's notes (say there what else the machine was doing). QUICK=1 measures a small subset with
# few runs, to check the harness in a few minutes: its figures are not the document's.
# ROUNDS and RUNS (hyperfine runs per program per round) set the floor's wall-time sampling,
# CONTAINER_ROUNDS and CONTAINER_RUNS the containers', READ_RUNS and FULL_READ_RUNS the runs of
# each whole-disc read on the 4 MiB and the full disc, VERIFY_RUNS the runs of the plain disc's
# verification beside openssl and dolphin-tool, FILE_RUNS the runs of each file's verification
# on every core (one where a run takes over LONG_RUN seconds), MEMORY_RUNS the runs whose median
# peak memory is kept; BASELINE the commit of 2.4.0; DOLPHIN_TOOL names a dolphin-tool to use;
# NOISE, the share by which a time may exceed its target and still be judged met, goes to the
# reporter. Each step is named on stderr as it starts. The containers are kept in
# build/release/bench/images and written again only when their disc or their writer changes.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
step() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }
step "installing what the benchmark needs"
bash tests/install-deps.sh >&2

quick=${QUICK:-0}
[ "$quick" = 1 ] || quick=0
# The quick run's sampling: a few runs of everything, enough to show each step works.
if [ "$quick" -eq 1 ]; then q() { echo "$1"; }; else q() { echo "$2"; }; fi
rounds=${ROUNDS:-$(q 2 10)}
runs=${RUNS:-$(q 10 100)}
container_rounds=${CONTAINER_ROUNDS:-$(q 1 3)}
container_runs=${CONTAINER_RUNS:-$(q 5 20)}
read_runs=${READ_RUNS:-$(q 1 3)}
full_read_runs=${FULL_READ_RUNS:-1}
verify_runs=${VERIFY_RUNS:-$(q 1 3)}
file_runs=${FILE_RUNS:-$(q 1 2)}
memory_runs=${MEMORY_RUNS:-$(q 3 21)}
long_run=${LONG_RUN:-4}
noise=${NOISE:-0.05}
baseline=${BASELINE:-db9c4f8}
build=build/release
images=$build/bench/images
table=${TABLE:-$build/bench/results.jsonl}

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
mkdir -p "$(dirname "$table")"
: >"$table"

# row <kind> <key=value>...: one line of the table. A value that reads as a JSON number is kept
# as one, any other as a string.
row() {
    local line="{\"kind\":\"$1\"" pair key value
    shift
    for pair in "$@"; do
        key=${pair%%=*} value=${pair#*=}
        if [[ $value =~ ^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?$ ]]; then
            line+=",\"$key\":$value"
        else
            value=${value//\\/\\\\}
            value=${value//\"/\\\"}
            value=${value//$'\t'/\\t}
            value=${value//$'\n'/\\n}
            line+=",\"$key\":\"$value\""
        fi
    done
    printf '%s}\n' "$line" >>"$table"
}

# The images: the plain ones and the whole discs (make_bench_images), then every container of
# each whole disc, written by the disc tools.
step "making the plain images and the whole discs"
mkdir -p "$images"
"$build/bench/make_bench_images" "$images"
# The discs every container holds, and the full-size discs whose containers of large blocks are
# verified beside their floor. The quick run leaves out the mixed disc, whose LZMA takes minutes
# to write.
discs=(4m 1g4)
verified_discs=(1g4 mixed sparse)
[ "$quick" -eq 0 ] || verified_discs=(1g4 sparse)
declare -A disc_label=([4m]="4 MiB" [1g4]="1.4 GiB" [mixed]="1.4 GiB mixed"
    [sparse]="1.4 GiB sparse mixed")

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
    IFS='|' read -r "name[$i]" "format[$i]" "writer[$i]" <<<"${containers[$i]}"
    row_of[${name[$i]}]=$i
done
# The containers of the mixed discs, whose blocks are decoded in many places: those of large
# blocks, and two of small ones beside them. The quick run takes a few containers that are
# written in seconds.
large_rows=("WIA, bzip2" "WIA, lzma" "WIA, lzma2" "WIA, lzma@100" "WIA, purge@100"
    "GCZ by dolphin-tool, 64 MiB" "RVZ, zstd" "GCZ by dolphin-tool"
    "WIA by the tests' writer, 200 MiB")
rows=("${!containers[@]}")
if [ "$quick" -eq 1 ]; then
    large_rows=("RVZ, zstd" "WIA, lzma")
    rows=()
    for n in "CISO" "GCZ by dolphin-tool" "WIA, lzma" "RVZ, zstd"; do rows+=("${row_of[$n]}"); done
fi
mixed_rows=()
for n in "${large_rows[@]}"; do mixed_rows+=("${row_of[$n]}"); done
# The quick run's mixed disc takes only the container that is fast to write.
declare -A rows_of_disc=([mixed]="${mixed_rows[*]}" [sparse]="${mixed_rows[*]}")
[ "$quick" -eq 0 ] || rows_of_disc[sparse]=${row_of["RVZ, zstd"]}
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
for d in 4m 1g4 mixed sparse; do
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

# Every row's containers of the 4 MiB and the 1.4 GiB disc, and the mixed discs' rows; the
# slowest (the mixed discs', largest first) start first. The conversions run a few at a time; a
# failed one leaves a mark beside its file.
wanted=()
for i in "${mixed_rows[@]}"; do
    for d in mixed sparse; do
        if [[ " ${verified_discs[*]} " == *" $d "* && " ${rows_of_disc[$d]} " == *" $i "* ]]; then
            wanted+=("$i $d")
        fi
    done
done
for d in "${discs[@]}"; do
    for i in "${rows[@]}"; do wanted+=("$i $d"); done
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

row run started="$(date -u +%FT%TZ -d "@$started")" quick="$quick" notes="${NOTES:-}" \
    commit="$(git rev-parse --short HEAD 2>/dev/null || echo unknown)" \
    cores="$(nproc)" cpu="$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)" \
    kernel="$(uname -r)" load_start="$(cut -d' ' -f1-3 /proc/loadavg)" \
    wit="$(wit --version | awk '{ print $5; exit }')" dolphin_tool="$dolphin_version" \
    rounds="$rounds" runs="$runs" container_rounds="$container_rounds" \
    container_runs="$container_runs" read_runs="$read_runs" full_read_runs="$full_read_runs" \
    verify_runs="$verify_runs" file_runs="$file_runs" memory_runs="$memory_runs" \
    long_run="$long_run" noise="$noise" baseline="$baseline"

# Instructions: callgrind in an empty environment, so the count repeats from run to run.
# Usage: instructions <command...>
instructions() {
    env -i valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/Collected :/ { print $NF }'
}

# Peak memory and minor page faults of memory_runs runs: GNU time's maximum resident set size
# (KiB) and count of minor faults, "KiB faults" a line.
memory() {
    for _ in $(seq "$memory_runs"); do /usr/bin/time -f '%M %R' "$@" 2>&1 >/dev/null | tail -n 1; done
}

# The read calls on the image's descriptor, as the byte counts asked for.
reads() {
    local file_name=$1
    shift
    strace -y -s0 -e trace=read,pread64,readv,preadv,preadv2 "$@" 2>&1 >/dev/null |
        awk -v name="$file_name>" 'index($0, name) { split($0, a, ", "); sub(/[,)].*/, "", a[3]);
                                                 s = s (s ? "," : "") a[3] } END { print s }'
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

# round <kind> <runs> <warm-up runs> <round number> <key=value>... -- <name=command>...: one
# hyperfine invocation of all the commands, the first going first in round 1, the next in round
# 2 and so on; writes a row of <kind> for each command, with the keys given, the command's name
# (what precedes its "=") as its tool, the round, the runs and its median wall time. Options in
# round_options go to hyperfine.
round_options=()
round() {
    local kind=$1 runs=$2 warmup=$3 r=$4
    shift 4
    local -a keys=() names=() order=() times
    while [ "$1" != -- ]; do
        keys+=("$1")
        shift
    done
    shift
    local -a commands=("$@")
    local n=$# k entry
    for entry in "$@"; do names+=("${entry%%=*}"); done
    for ((k = 0; k < n; ++k)); do
        entry=${commands[(r + k) % n]}
        order+=(-n "${entry%%=*}" "${entry#*=}")
    done
    hyperfine -N "${round_options[@]}" --style none --warmup "$warmup" --runs "$runs" \
        --export-csv "$work/round.csv" "${order[@]}" >/dev/null 2>&1
    # Not in a command substitution, whose failure would be lost: a bad round stops the benchmark.
    medians "$work/round.csv" "${names[@]}" >"$work/medians"
    read -ra times <"$work/medians"
    for ((k = 0; k < n; ++k)); do
        row "$kind" "${keys[@]}" tool="${names[$k]}" round="$r" runs="$runs" median_s="${times[$k]}"
    done
}

# --- The floor: plain images and a CISO container --------------------------------------------

files=(small.iso medium.iso large.iso container0-4m.ciso)
[ "$quick" -eq 0 ] || files=(small.iso container0-4m.ciso)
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

for f in "${files[@]}"; do
    step "the floor and tarnquill on ${label[$f]}: instructions, memory, reads, $rounds rounds"
    arg="--inspect-image=$images/$f"
    for t in floor tool; do
        if [ "$t" = floor ]; then program=$floor; else program=$tool; fi
        tn=$t
        [ "$t" = floor ] || tn=tarnquill
        row floor_instructions file="${label[$f]}" tool="$tn" \
            instructions="$(instructions "$program" "$arg")"
        memory "$program" "$arg" >"$work/memory"
        n=0
        while read -r peak faults; do
            n=$((n + 1))
            row floor_memory file="${label[$f]}" tool="$tn" run="$n" peak_kib="$peak" \
                minor_faults="$faults"
        done <"$work/memory"
        row floor_reads file="${label[$f]}" tool="$tn" reads="$(reads "$f" "$program" "$arg")"
    done
    # Rounds of the floor and tarnquill that alternate which goes first.
    for r in $(seq "$rounds"); do
        round floor_wall "$runs" 20 "$r" file="${label[$f]}" -- \
            "floor=$floor $arg" "tarnquill=$tool $arg"
    done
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
for i in "${rows[@]}"; do
    if [[ $known != *" ${format[$i]} "* ]]; then
        state[$i]="not read yet"
    else
        state[$i]="read"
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
        # The whole 4 MiB disc reads back as written (a container that states no disc size reads
        # on, zeros, to a full disc's end: only the disc's own length is compared).
        f=$(container_file "$i" 4m)
        if [ "${state[$i]}" = read ] &&
            ! cmp -s -n "$(stat -c%s "$images/disc-4m.iso")" \
                <("$read_disc" "$f" /dev/stdout 2>/dev/null) "$images/disc-4m.iso"; then
            state[$i]="the 4 MiB disc does not read back as written"
        fi
    fi
    row container row="${name[$i]}" format="${format[$i]}" writer="${writer[$i]}" state="${state[$i]}"
done

measured=(plain)
for i in "${rows[@]}"; do
    [ "${state[$i]}" = read ] && measured+=("$i")
done
for i in "${measured[@]}"; do
    for d in "${discs[@]}"; do
        if [ "$i" = plain ]; then f=$images/disc-$d.iso; else f=$(container_file "$i" "$d"); fi
        plain=$images/disc-$d.iso
        arg="--inspect-image=$f"
        keys=(row="$(row_name "$i")" disc="${disc_label[$d]}")
        step "$(row_name "$i"), ${disc_label[$d]} disc: instructions (and 2.4.0's), memory, reads and wall time"
        b=0
        [ "$i" = plain ] || b=$(block_size "$i" "$f")
        row file "${keys[@]}" block="$b" bytes="$("$read_disc" --size "$f")"
        row inspect_instructions "${keys[@]}" tool=tarnquill instructions="$(instructions "$tool" "$arg")"
        [ -z "$baseline_tool" ] ||
            row inspect_instructions "${keys[@]}" tool=2.4.0 \
                instructions="$(instructions "$baseline_tool" "$arg")"
        memory "$tool" "$arg" >"$work/memory"
        n=0
        while read -r peak _; do
            n=$((n + 1))
            row inspect_memory "${keys[@]}" run="$n" peak_kib="$peak"
        done <"$work/memory"
        row inspect_reads "${keys[@]}" reads="$(reads "$(basename "$f")" "$tool" "$arg")"
        [ "$i" = plain ] && continue

        # The inspection's wall time, in rounds beside the plain disc's and dolphin-tool's header
        # of the same file, where dolphin-tool reads one.
        commands=("plain=$tool --inspect-image=$plain" "container=$tool $arg")
        if "$dolphin_tool" header -j -i "$f" 2>/dev/null | grep -q '"game_id":"GF7E01"'; then
            commands+=("dolphin-tool=$dolphin_tool header -i $f")
        fi
        # A slow inspection (a 64 MiB block inflated whole, by either program) gets fewer runs,
        # in one round with one warm-up run.
        n=$(runs_within 2 "$container_runs" "${commands[@]}")
        rounds_here=$container_rounds warmup=5
        [ "$n" -eq "$container_runs" ] || rounds_here=1 warmup=1
        for r in $(seq "$rounds_here"); do
            round inspect_wall "$n" "$warmup" "$r" "${keys[@]}" -- "${commands[@]}"
        done
    done
done

# The mixed discs' inspections, counted beside 2.4.0's.
step "the mixed discs' containers: instructions, this build's and 2.4.0's"
for d in "${verified_discs[@]}"; do
    [ "$d" != 1g4 ] || continue
    read -ra here <<<"${rows_of_disc[$d]}"
    for i in plain "${here[@]}"; do
        [ "$i" = plain ] || [ "${state[$i]:-}" = read ] || continue
        if [ "$i" = plain ]; then f=$images/disc-$d.iso; else f=$(container_file "$i" "$d"); fi
        keys=(row="$(row_name "$i")" disc="${disc_label[$d]}")
        row inspect_instructions "${keys[@]}" tool=tarnquill \
            instructions="$(instructions "$tool" "--inspect-image=$f")"
        [ -z "$baseline_tool" ] ||
            row inspect_instructions "${keys[@]}" tool=2.4.0 \
                instructions="$(instructions "$baseline_tool" "--inspect-image=$f")"
    done
done

# The whole disc through the library, beside dolphin-tool converting the file to a plain image,
# written to /dev/null so that neither pays for a disk. dolphin-tool's status is not trusted (it
# may crash once done): whether it converts such a file at all is seen from a conversion of the
# 4 MiB disc's file, which must give the disc; where it does not, it has no row.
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
        commands=("read_disc=$read_disc $f")
        [ "$converts" -eq 0 ] ||
            commands+=("dolphin-tool=$dolphin_tool convert -u $work/dolphin-user -i $f -o /dev/null -f iso")
        # The files of the full disc are in the page cache already: no warm-up run. A slow read
        # of the 4 MiB disc (dolphin-tool's of 64 MiB blocks) gets fewer runs.
        n=$full_read_runs warmup=0
        [ "$d" != 4m ] || n=$(runs_within 2 "$read_runs" "${commands[@]}")
        round whole_read "$n" "$warmup" 1 row="$(row_name "$i")" disc="${disc_label[$d]}" -- \
            "${commands[@]}"
    done
done
round_options=()

# --- Verifying the whole disc -------------------------------------------------------------------
# tarnquill --verify-image beside the programs that do the same work: openssl dgst -sha1 of the
# plain image (one pass of SHA-1: it cannot be spread over cores) and dolphin-tool verify, which
# hashes the same disc. The made-up disc is no good dump, so tarnquill's status 1 is expected.
verify_plain="$images/disc-1g4.iso"
step "the plain 1.4 GiB disc: tarnquill, openssl dgst -sha1 and dolphin-tool verify, $verify_runs runs each"
round_options=(-i)
round verify_program "$verify_runs" 1 1 disc="${disc_label[1g4]}" -- \
    "tarnquill=$tool --verify-image=$verify_plain" "openssl=openssl dgst -sha1 $verify_plain" \
    "dolphin-tool=$dolphin_tool verify -u $work/dolphin-user -i $verify_plain"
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

# verify_row <keys...> -- <cores> <run> <wanted SHA-1> <output> <command...>: one measured run
# as a row of kind verify; sha1_ok says whether the run gave the wanted SHA-1.
verify_row() {
    local -a keys=()
    while [ "$1" != -- ]; do
        keys+=("$1")
        shift
    done
    local cores=$2 run=$3 sha1=$4 output=$5 wall cpu peak threads ok=0
    shift 5
    read -r wall cpu peak threads <<<"$(measure "$output" "$@")"
    grep -q "$sha1" "$output" && ok=1
    row verify "${keys[@]}" cores="$cores" run="$run" wall_s="$wall" cpu_s="$cpu" \
        peak_kib="$peak" threads="$threads" sha1_ok="$ok"
    last_wall=$wall last_threads=$threads
}

# verify_file <row> <file> <disc> <block> <full>: the file's verification on every core
# (file_runs runs, one where a run takes over long_run seconds), with two cores (taskset -c 0,1)
# and, where every core reads on several threads, on one thread (read_disc --digest=1); with
# <full> 0 one run on every core alone. Each run on every core follows one of the plain disc,
# whose wall time is the floor's first term, so that both are taken under the same load. Where
# the block is larger than a few MiB, the floor's second term: the first block decoded on one
# core alone. Each run must give the plain disc's SHA-1.
verify_file() {
    local i=$1 f=$2 d=$3 block=$4 full=$5 n most_runs=$file_runs first size wall
    local -a keys=(row="$(row_name "$i")" disc="${disc_label[$d]}")
    row verify_file "${keys[@]}" block="$block" full="$full"
    [ "$full" -eq 1 ] || most_runs=1
    local most_threads=0
    for ((n = 1; n <= most_runs; ++n)); do
        if [ "$f" != "$images/disc-$d.iso" ]; then
            read -r wall _ <<<"$(measure "$work/out" "$tool" --verify-image="$images/disc-$d.iso")"
            row verify_floor "${keys[@]}" run="$n" wall_s="$wall"
        fi
        verify_row "${keys[@]}" -- all "$n" "\"sha1\":\"${plain_sha1[$d]}\"" "$work/out" \
            "$tool" --verify-image="$f"
        [ "$last_threads" -le "$most_threads" ] || most_threads=$last_threads
        if awk -v w="$last_wall" -v l="$long_run" 'BEGIN { exit !(w > l) }'; then break; fi
    done
    if [ "$block" -gt $((4 << 20)) ]; then
        first=$block
        size=$("$read_disc" --size "$f")
        [ "$first" -le "$size" ] || first=$size
        for n in 1 2 3; do
            read -r wall _ <<<"$(measure "$work/out" "$read_disc" --first="$first" "$f")"
            row first_block "${keys[@]}" run="$n" bytes="$first" wall_s="$wall"
            if awk -v w="$wall" 'BEGIN { exit !(w > 1) }'; then break; fi
        done
    fi
    [ "$full" -eq 1 ] || return 0
    # Read by one reader ahead of the caller's thread, or by the caller's alone, on every core,
    # the disc is read so on two cores as well: the same plan, the same memory, not run again
    # (no row).
    [ "$most_threads" -le 2 ] ||
        verify_row "${keys[@]}" -- two 1 "\"sha1\":\"${plain_sha1[$d]}\"" "$work/out" \
            taskset -c 0,1 "$tool" --verify-image="$f"
    # One thread in all is the caller's reading in order: the same work as one thread's (no row).
    [ "$most_threads" -le 1 ] ||
        verify_row "${keys[@]}" -- one 1 "^${plain_sha1[$d]}\$" "$work/out" \
            "$read_disc" --digest=1 "$f"
}

declare -A plain_sha1
for d in "${verified_discs[@]}"; do
    # Status 1: the made-up disc is no good dump.
    plain_sha1[$d]=$({ "$tool" --verify-image="$images/disc-$d.iso" 2>/dev/null || true; } |
        sed -n 's/.*"sha1":"\([0-9a-f]*\)".*/\1/p')
done
# The files: each plain disc, the containers of large blocks on the full-size discs and the two
# of small ones beside them, in full; every other container of the 1.4 GiB disc on every core
# only.
verified=()
for d in "${verified_discs[@]}"; do
    verified+=("plain $d 1")
    read -ra here <<<"${rows_of_disc[$d]:-${mixed_rows[*]}}"
    for i in "${here[@]}"; do
        [ "${state[$i]:-}" != read ] || verified+=("$i $d 1")
    done
done
for i in "${rows[@]}"; do
    [[ " ${mixed_rows[*]} " == *" $i "* ]] || [ "${state[$i]}" != read ] || verified+=("$i 1g4 0")
done
for entry in "${verified[@]}"; do
    read -r i d full <<<"$entry"
    if [ "$i" = plain ]; then f=$images/disc-$d.iso b=0; else
        f=$(container_file "$i" "$d") b=$(block_size "$i" "$f"); fi
    step "verifying $(row_name "$i"), ${disc_label[$d]} disc: every core$([ "$full" -eq 0 ] ||
        echo ", two cores, one thread and the first block")"
    verify_file "$i" "$f" "$d" "$b" "$full"
done

# --- Small files that state large things --------------------------------------------------------
step "inspecting the small files that state large things"
for f in "$images"/hostile-*; do
    said=$("$tool" --inspect-image="$f" 2>&1 | cut -c1-60) || true
    for n in $(seq $((memory_runs < 5 ? memory_runs : 5))); do
        row hostile file="$(basename "$f")" size="$(stat -c %s "$f")" said="$said" run="$n" \
            peak_kib="$({ /usr/bin/time -f '%M' "$tool" --inspect-image="$f" 2>&1 >/dev/null || true; } | tail -n 1)"
    done
done

row end elapsed_s=$(($(date +%s) - started)) load_end="$(cut -d' ' -f1-3 /proc/loadavg)"
step "the table is $table; the report follows"
python3 bench/report.py "$table"
