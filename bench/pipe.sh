#!/usr/bin/env bash
# Benchmark of a run of all frames read through a pipe (cat FILE | vidrask
# -fic /dev/stdin) against the run on the file itself, page cache warm.
# The file is run twice: as the program runs by default and with its serial
# loop (VIDRASK_THREADS=1); the pipe as the program runs by default. The
# floor is the same pipe with a reader that keeps nothing and copies nothing
# (bench/pipe_floor.c): what cat and the pipe cost before the program reads
# a byte. In the pipe run and in the floor, cat's own CPU time (user plus
# system, as bash's time gives it) is taken in the same run: what the reader
# costs the producer.
#
#   bench/pipe.sh
#
# Settings, all optional, from the environment:
#   RUNS=7         rounds per size; each round runs every contender once
#   SIZES="640x480x300 1920x1080x40"
#   BENCH_OUT=bench/out-pipe   inputs and outputs (one file system)
#   BUILD_DIR=build-bench      Release build of the program and its sample writer
# Prints the median wall time of each contender, in seconds; the ratios of
# the pipe and of the floor to the file run, and of the pipe to the floor;
# then the median CPU time of cat in the pipe run and in the floor, in
# seconds, and their ratio.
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

# producer FILE: the CPU time of cat that `time` wrote into FILE ("user sys").
producer() {
    awk '{ printf "%.3f\n", $1 + $2 }' "$1"
}

median() {
    sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

# ratio A B: A / B to two places.
ratio() {
    echo "scale=2; $1 / $2" | bc
}

# cat_timed FILE REPORT: cat FILE, timed by bash inside the timed command;
# the report goes to a file of the round's own, apart from the reader's output.
cat_timed() {
    echo "TIMEFORMAT='%3U %3S'; { time cat '$1'; } 2>'$2'"
}

columns='%-12s %8s %8s %8s %8s %10s %11s %11s %11s %10s %11s %14s\n'
printf "$columns" size file serial pipe floor pipe/file pipe/serial floor/file pipe/floor \
    cat:pipe cat:floor cat:pipe/floor
reports=$out/producer
mkdir -p "$reports"
for size in $sizes; do
    IFS=x read -r width height frames <<<"$size"
    input=$out/in_$size.avi
    [ -f "$input" ] || "$build/make_sample_avi" "$input" "$width" "$height" "$frames" >/dev/null
    cat "$input" >/dev/null  # into the page cache
    declare -A times=()
    for ((round = 0; round < runs; round++)); do
        for contender in file file_serial pipe floor; do
            rm -rf "$out/frames" && mkdir "$out/frames"
            report=$reports/$size-$contender-$round.txt
            rm -f "$report"
            case $contender in
                file) command="cd '$out/frames' && '$vidrask' -fic '$input'" ;;
                file_serial) command="cd '$out/frames' && VIDRASK_THREADS=1 '$vidrask' -fic '$input'" ;;
                pipe) command="cd '$out/frames' && $(cat_timed "$input" "$report") |
                    '$vidrask' -fic /dev/stdin" ;;
                floor) command="$(cat_timed "$input" "$report") | '$floor'" ;;
            esac
            times[$contender]+="$(seconds "$command") "
            if [ -f "$report" ]; then
                times[cat_$contender]+="$(producer "$report") "
            fi
        done
    done
    file=$(tr ' ' '\n' <<<"${times[file]}" | grep . | median)
    serial=$(tr ' ' '\n' <<<"${times[file_serial]}" | grep . | median)
    pipe=$(tr ' ' '\n' <<<"${times[pipe]}" | grep . | median)
    bottom=$(tr ' ' '\n' <<<"${times[floor]}" | grep . | median)
    cat_pipe=$(tr ' ' '\n' <<<"${times[cat_pipe]}" | grep . | median)
    cat_floor=$(tr ' ' '\n' <<<"${times[cat_floor]}" | grep . | median)
    printf "$columns" "$size" "$file" "$serial" "$pipe" "$bottom" "$(ratio "$pipe" "$file")" \
        "$(ratio "$pipe" "$serial")" "$(ratio "$bottom" "$file")" "$(ratio "$pipe" "$bottom")" \
        "$cat_pipe" "$cat_floor" "$(ratio "$cat_pipe" "$cat_floor")"
    unset times
done
rm -rf "$out/frames" "$reports"
