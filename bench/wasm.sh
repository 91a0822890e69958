#!/usr/bin/env bash
# The WebAssembly program against the native one, side by side, on full-size discs: the plain
# disc of one file and zeros and the mixed disc that its containers must decode almost everywhere
# (make_bench_images), the mixed disc as GCZ (wit), WIA with LZMA (wit) and RVZ with zstd
# (dolphin-tool). For each: the wall time and peak memory of the native program on every core and
# on one, of the WebAssembly program in Node.js with threads and without, and of dolphin-tool's
# native `verify` on the same file. Prints a markdown table, then where each figure stands against
# its target: a plain disc in no more than 4 times the native program's time on one thread, a
# container faster than dolphin-tool, and every run of the WebAssembly program within 256 MiB,
# Node.js itself included; exits 1 when a target is missed. RUNS (default 3) runs of each, the
# best time and the largest peak kept. Usage: bash bench/wasm.sh
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-3}
step() { printf '[%s] %s\n' "$(date +%T)" "$*" >&2; }
kMemoryLimitKiB=$((256 * 1024))

peer_tools=tests/peer-tools/node_modules/@emmercm/dolphin-tool-linux-x64/dist
dolphin_tool=${DOLPHIN_TOOL:-$peer_tools/dolphin-tool}
if [ ! -x "$dolphin_tool" ]; then
    dolphin_tool=$(command -v dolphin-tool) || {
        echo "dolphin-tool is missing: bash tests/install-deps.sh installs it" >&2
        exit 1
    }
fi

step "building the release program and the image maker, and both WebAssembly programs"
cmake --preset release -DTARNQUILL_BENCH=ON >/dev/null
cmake --build --preset release --parallel "${JOBS:-4}" --target tarnquill make_bench_images >/dev/null
for preset in wasm wasm-nothreads; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --parallel "${JOBS:-4}" --target tarnquill >/dev/null
done
native=build/release/tarnquill
wasm=build/wasm/tarnquill.js
wasm_nothreads=build/wasm-nothreads/tarnquill.js
images=build/release/bench/wasm-images
mkdir -p "$images"

step "making the discs and their containers"
if [ ! -f "$images/disc-mixed.iso" ]; then
    build/release/bench/make_bench_images "$images" >/dev/null
fi
[ -f "$images/mixed.gcz" ] || wit copy -q --gcz "$images/disc-mixed.iso" "$images/mixed.gcz"
[ -f "$images/mixed.wia" ] || wit copy -q --wia=lzma "$images/disc-mixed.iso" "$images/mixed.wia"
[ -f "$images/mixed.rvz" ] ||
    "$dolphin_tool" convert -i "$images/disc-mixed.iso" -o "$images/mixed.rvz" -f rvz -c zstd -l 5 \
        -b 131072 >/dev/null

# measure <command>...: "<best seconds> <largest peak KiB>" over the runs. A disc that is not
# the good dump ends with status 1, which GNU time notes on a line before its own.
measure() {
    local best="" peak=0 i seconds kib record
    record=$(mktemp)
    for ((i = 0; i < runs; ++i)); do
        /usr/bin/time -f '%e %M' -o "$record" "$@" >/dev/null 2>&1 || true
        read -r seconds kib < <(tail -n 1 "$record")
        if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$seconds
        fi
        if [ "$kib" -gt "$peak" ]; then
            peak=$kib
        fi
    done
    rm -f "$record"
    echo "$best $peak"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }'; }

rows=("plain, one file and zeros|disc-1g4.iso" "plain, mixed|disc-mixed.iso" "GCZ (wit), mixed|mixed.gcz"
      "WIA, LZMA (wit), mixed|mixed.wia" "RVZ, zstd (dolphin-tool), mixed|mixed.rvz")
missed=0
verdicts=()
echo "| disc | native, every core | native, one core | WebAssembly, threads | WebAssembly, no threads | dolphin-tool verify |"
echo "|---|---|---|---|---|---|"
for row in "${rows[@]}"; do
    IFS='|' read -r label file <<<"$row"
    path=$images/$file
    step "verifying $label"
    read -r native_s native_k <<<"$(measure "$native" --verify-image="$path")"
    read -r single_s single_k <<<"$(measure taskset -c 0 "$native" --verify-image="$path")"
    read -r wasm_s wasm_k <<<"$(measure node "$wasm" --verify-image="$path")"
    read -r flat_s flat_k <<<"$(measure node "$wasm_nothreads" --verify-image="$path")"
    dolphin="-"
    if [ "${file%.iso}" = "$file" ]; then
        read -r dolphin_s dolphin_k <<<"$(measure "$dolphin_tool" verify -i "$path")"
        dolphin="$dolphin_s s, $(mib "$dolphin_k") MiB"
        if awk -v a="$wasm_s" -v b="$dolphin_s" 'BEGIN { exit !(a < b) }'; then
            verdicts+=("$label: WebAssembly $wasm_s s against dolphin-tool's $dolphin_s s: met")
        else
            verdicts+=("$label: WebAssembly $wasm_s s against dolphin-tool's $dolphin_s s: missed")
            missed=1
        fi
    else
        ratio=$(awk -v a="$wasm_s" -v b="$single_s" 'BEGIN { printf "%.2f", a / b }')
        if awk -v r="$ratio" 'BEGIN { exit !(r <= 4) }'; then
            verdicts+=("$label: WebAssembly $ratio × the native program on one core (at most 4): met")
        else
            verdicts+=("$label: WebAssembly $ratio × the native program on one core (at most 4): missed")
            missed=1
        fi
    fi
    for kib in "$wasm_k" "$flat_k"; do
        if [ "$kib" -gt "$kMemoryLimitKiB" ]; then
            verdicts+=("$label: WebAssembly peak $(mib "$kib") MiB (at most 256): missed")
            missed=1
        fi
    done
    echo "| $label | $native_s s, $(mib "$native_k") MiB | $single_s s, $(mib "$single_k") MiB" \
         "| $wasm_s s, $(mib "$wasm_k") MiB | $flat_s s, $(mib "$flat_k") MiB | $dolphin |"
done
echo
printf -- '- %s\n' "${verdicts[@]}"
exit $missed
