#!/usr/bin/env bash
# Benchmark of a run of all frames read through a pipe (cat FILE | vidrask
# -fic /dev/stdin) against the run on the file itself, page cache warm.
# The file is run twice: as the program runs by default and with its serial
# loop (VIDRASK_THREADS=1); the pipe as the program runs by default. The
# floor is the same pipe with a reader that keeps nothing and copies nothing
# (bench/pipe_floor.c): what cat and the pipe cost before the program reads
# a byte.
#
#   bench/pipe.sh
#
# Settings, all optional, from the environment:
#   RUNS=7         rounds per size; each round runs every contender once
#   SIZES="640x480x300 1920x1080x40"
#   BENCH_OUT=bench/out-pipe   inputs and outputs (one file system)
#   BUILD_DIR=build-bench      Release build of the program and its sample writer
# Prints the median wall time of each contender and the ratios of the pipe
# and of the floor to the file run, and of the pipe to the floor.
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
floor=$build/pipe_floor
cc -O2 -o "$floor" "$root/bench/pipe_floor.c"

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

# ratio A B: A / B to two places.
ratio() {
    echo "scale=2; $1 / $2" | bc
}

printf '%-12s %8s %8s %8s %8s %10s %11s %11s %11s\n' size file serial pipe floor \
    pipe/file pipe/serial floor/file pipe/floor
for size in $sizes; do
    IFS=x read -r width height frames <<<"$size"
    input=$out/in_$size.avi
    [ -f "$input" ] || "$build/make_sample_avi" "$input" "$width" "$height" "$frames" >/dev/null
    cat "$input" >/dev/null  # into the page cache
    declare -A times=()
    for ((round = 0; round < runs; round++)); do
        for contender in file file_serial pipe floor; do
            rm -rf "$out/frames" && mkdir "$out/frames"
            case $contender in
                file) command="cd '$out/frames' && '$vidrask' -fic '$input'" ;;
                file_serial) command="cd '$out/frames' && VIDRASK_THREADS=1 '$vidrask' -fic '$input'" ;;
                pipe) command="cd '$out/frames' && cat '$input' | '$vidrask' -fic /dev/stdin" ;;
                floor) command="cat '$input' | '$floor'" ;;
            esac
            times[$contender]+="$(seconds "$command") "
        done
    done
    file=$(tr ' ' '\n' <<<"${times[file]}" | grep . | median)
    serial=$(tr ' ' '\n' <<<"${times[file_serial]}" | grep . | median)
    pipe=$(tr ' ' '\n' <<<"${times[pipe]}" | grep . | median)
    bottom=$(tr ' ' '\n' <<<"${times[floor]}" | grep . | median)
    printf '%-12s %8s %8s %8s %8s %10s %11s %11s %11s\n' "$size" "$file" "$serial" "$pipe" \
        "$bottom" "$(ratio "$pipe" "$file")" "$(ratio "$pipe" "$serial")" \
        "$(ratio "$bottom" "$file")" "$(ratio "$pipe" "$bottom")"
    unset times
done
rm -rf "$out/frames"
