#!/usr/bin/env bash
# Benchmark of a run of all frames read through a pipe (cat FILE | vidrask
# -fic /dev/stdin) against the run on the file itself, page cache warm.
# The file is run twice: as the program runs by default and with its serial
# loop (VIDRASK_THREADS=1); the pipe as the program runs by default.
#
#   bench/pipe.sh
#
# Settings, all optional, from the environment:
#   RUNS=7         rounds per size; each round runs every contender once
#   SIZES="640x480x300 1920x1080x40"
#   BENCH_OUT=bench/out-pipe   inputs and outputs (one file system)
#   BUILD_DIR=build-bench      Release build of the program and its sample writer
# Prints the median wall time of each contender and the pipe/file ratios.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-7}
sizes=${SIZES:-"640x480x300 1920x1080x40"}
out=${BENCH_OUT:-$root/bench/out-pipe}
build=${BUILD_DIR:-$root/build-bench}
mkdir -p "$out"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j8 --target vidrask make_sample_avi >/dev/null
vidrask=$build/vidrask

# seconds COMMAND: the wall time of one run, in seconds.
seconds() {
    local start end
    start=$(date +%s%N)
    bash -c "$1" >/dev/null
    end=$(date +%s%N)
    echo "scale=4; ($end - $start) / 1000000000" | bc
}

median() {
    sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

printf '%-14s %10s %10s %10s %12s %12s\n' size file file_serial pipe pipe/file pipe/serial
for size in $sizes; do
    IFS=x read -r width height frames <<<"$size"
    input=$out/in_$size.avi
    [ -f "$input" ] || "$build/make_sample_avi" "$input" "$width" "$height" "$frames" >/dev/null
    cat "$input" >/dev/null  # into the page cache
    declare -A times=()
    for ((round = 0; round < runs; round++)); do
        for contender in file file_serial pipe; do
            rm -rf "$out/frames" && mkdir "$out/frames"
            case $contender in
                file) command="cd '$out/frames' && '$vidrask' -fic '$input'" ;;
                file_serial) command="cd '$out/frames' && VIDRASK_THREADS=1 '$vidrask' -fic '$input'" ;;
                pipe) command="cd '$out/frames' && cat '$input' | '$vidrask' -fic /dev/stdin" ;;
            esac
            times[$contender]+="$(seconds "$command") "
        done
    done
    file=$(tr ' ' '\n' <<<"${times[file]}" | grep . | median)
    serial=$(tr ' ' '\n' <<<"${times[file_serial]}" | grep . | median)
    pipe=$(tr ' ' '\n' <<<"${times[pipe]}" | grep . | median)
    printf '%-14s %10s %10s %10s %12s %12s\n' "$size" "$file" "$serial" "$pipe" \
        "$(echo "scale=2; $pipe / $file" | bc)" "$(echo "scale=2; $pipe / $serial" | bc)"
    unset times
done
rm -rf "$out/frames"
